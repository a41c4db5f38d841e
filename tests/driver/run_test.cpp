// The program run from outside, as a user runs it: console text, exit codes,
// and the files each kind of ending leaves on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace sylvaxis {
namespace {

using testing::Exists;
using testing::GoldenPath;
using testing::ReadFile;
using testing::RunProgram;
using testing::ScratchDirectory;
using testing::WriteFile;

// The banner opens the standard error text, not the standard output. It ends with a line feed, so
// a test can append the next expected line directly, and being a plain pointer it has to be
// wrapped in std::string before anything is added to it.
const char* const kBanner =
    "Sylvaxis V1.0\n"
    "\n"
    "(c) 2026 the Sylvaxis authors\n"
    "Home and contact: the Sylvaxis repository, README.md\n"
    "\n"
    "Creates 3d fractal trees in Povray 2.0 format\n";

// The scene file without its first line, whose credit text is ours.
std::string AfterFirstLine(const std::string& text) {
  // A text without a line feed comes back whole: find gives npos, and npos + 1 wraps to 0.
  return text.substr(text.find('\n') + 1);
}

// A part file counts as complete when it ends with a closing brace and CR LF, three bytes, and has
// something before them. The size is tested first because size() - 3 would wrap round for a
// shorter or empty file, and substr would then throw.
bool Complete(const std::string& partFile) {
  std::string text = ReadFile(partFile);
  return text.size() > 3 && text.substr(text.size() - 3) == "}\r\n";
}

// Each test gets its own fixture and so its own scratch directory, in which the relative names
// used here are resolved, both by the test and by the program it runs.
class Run : public ::testing::Test {
 protected:
  // A parameter file with one line per setting and the comment line that
  // lets the last setting count.
  void Parameters(const std::string& lines) { WriteFile("tree.ini", lines + "# end\r\n"); }
  ScratchDirectory scratch;
};

// The whole console text and both part files are compared exactly; only the scene's first line is
// kept out of the golden comparison.
TEST_F(Run, DefaultTreeMatchesTheGoldenFiles) {
  auto run = RunProgram("");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, std::string(kBanner) +
                         "Ok - Press any key to generate tree\n"
                         "sylvaxis: wrote treedefl.inc: 271 branch records and 276 leaf records, "
                         "declaring Tree1Branches, Tree1Leaves and Tree1\n");
  EXPECT_EQ(run.out, "");
  for (const char* name : {"temp1.$$$", "temp2.$$$"}) {
    EXPECT_EQ(ReadFile(name), ReadFile(GoldenPath(name))) << name;
  }
  std::string scene = ReadFile("treedefl.inc");
  // The substring runs through the line feed, so the CR LF line end is checked along with the
  // credit text.
  EXPECT_EQ(scene.substr(0, scene.find('\n') + 1),
            "// Created with Sylvaxis V1.0 - 3d Tree Generator. (c) 2026 the Sylvaxis authors\r\n");
  EXPECT_EQ(AfterFirstLine(scene), AfterFirstLine(ReadFile(GoldenPath("treedefl.inc"))));
}

// The file asks for branches=5, so part files equal to the default tree's show that it was not
// applied when two words were given.
TEST_F(Run, TwoArgumentsLeaveTheDefaults) {
  Parameters("branches=5\r\n");
  auto run = RunProgram("tree.ini tree.ini");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile("temp1.$$$"), ReadFile(GoldenPath("temp1.$$$")));
}

// Only startlength is set, so it is checked against the default stoplength. The exact match on the
// error text also shows that the key prompt was never reached.
TEST_F(Run, AFailedCheckStopsBeforeAnyFile) {
  Parameters("startlength=0.01\r\n");
  auto run = RunProgram("tree.ini");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, std::string(kBanner) + "Error: startlength must be greater than stoplength\n");
  EXPECT_FALSE(Exists("temp1.$$$"));
  EXPECT_FALSE(Exists("temp2.$$$"));
  EXPECT_FALSE(Exists("treedefl.inc"));
}

// The two angles are only 0.01 apart. The message is searched for rather than compared whole, so
// the test does not fix the text around it.
TEST_F(Run, AnAngleSpreadWithNoRoomStopsBeforeAnyFile) {
  Parameters("maxangle=90\r\nminangle=89.99\r\n");
  auto run = RunProgram("tree.ini");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Error: maxangle is too close to minangle"), std::string::npos);
  EXPECT_FALSE(Exists("temp1.$$$"));
}

// One way for the scene file to fail; `code` is expected both as the exit code and as the number
// in the report.
struct SceneFault {
  const char* why;
  const char* file;  // the scene file name
  int code;
  bool sceneCreated;
};

// The scene is written after both part files, so a fault there must still leave these two
// finished, whether the scene fails on creation (3 and 5) or on writing (101).
TEST_F(Run, SceneFileFaultsEndWithTheReportAndCompletePartFiles) {
  std::filesystem::create_directory("adirectory");
  WriteFile("older.inc", "older scene");
  const SceneFault faults[] = {
      {"directory missing", "missing/tree.inc", 3, false},
      {"a directory as the scene", "adirectory", 5, false},
      {"disk full while writing", "/dev/full", 101, true},
  };
  for (const SceneFault& f : faults) {
    Parameters(std::string("file=") + f.file + "\r\n");
    auto run = RunProgram("tree.ini");
    EXPECT_EQ(run.exitCode, f.code) << f.why;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "Runtime error %03d at ", f.code);
    // "Runtime error " is 14 characters, the padded code 3 and " at " 4, which makes 21. With the
    // closing full stop and line feed, the total of 32 leaves nine characters for the place, whose
    // value is not compared.
    EXPECT_EQ(run.out.substr(0, 21), prefix) << f.why;
    EXPECT_EQ(run.out.size(), 32u) << f.why;
    EXPECT_EQ(run.out.substr(run.out.size() - 2), ".\n") << f.why;
    EXPECT_TRUE(Complete("temp1.$$$")) << f.why;
    EXPECT_TRUE(Complete("temp2.$$$")) << f.why;
  }
  EXPECT_FALSE(Exists("missing"));
  EXPECT_TRUE(std::filesystem::is_directory("adirectory"));
  EXPECT_EQ(ReadFile("older.inc"), "older scene");
}

// The branch part file is created before the leaf one, so it is there when the run ends. The scene
// comes after both, which is why an older scene must keep its text.
TEST_F(Run, ALeafPartFileThatCannotBeCreatedLeavesOnlyTheBranchPartFile) {
  // A directory holds the leaf part file's name; it is not replaced.
  std::filesystem::create_directory("temp2.$$$");
  WriteFile("treedefl.inc", "older scene");
  auto run = RunProgram("");
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_EQ(run.out.substr(0, 21), "Runtime error 005 at ");
  EXPECT_TRUE(Exists("temp1.$$$"));
  EXPECT_TRUE(std::filesystem::is_directory("temp2.$$$"));
  EXPECT_EQ(ReadFile("treedefl.inc"), "older scene");
}

// Both links lead to the same file, so opening either name for writing in place would overwrite
// it. ReadFile follows links, so the golden comparisons alone would not prove that the links were
// replaced; the unchanged text of the target does.
TEST_F(Run, PartFilesNeverWriteThroughALink) {
  WriteFile("precious", "keep me");
  std::filesystem::create_symlink("precious", "temp1.$$$");
  std::filesystem::create_symlink("precious", "temp2.$$$");
  auto run = RunProgram("");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile("precious"), "keep me");
  EXPECT_EQ(ReadFile("temp1.$$$"), ReadFile(GoldenPath("temp1.$$$")));
  EXPECT_EQ(ReadFile("temp2.$$$"), ReadFile(GoldenPath("temp2.$$$")));
}

// A link the user names as the scene stays where it is. A device, a pipe or
// the standard output behind it is written in place, as a copy to it would
// be, and a plain file behind the standard output keeps being the file the
// shell opened.
TEST_F(Run, ASceneNamedThroughALinkToAStreamIsWrittenInPlace) {
  struct Case {
    const char* what;
    const char* pointsAt;
    const char* shell;  // how the run's standard output is given
  };
  const Case cases[] = {
      {"the standard output, a pipe", "/dev/stdout", "| cat >captured"},
      {"the standard output, a file the shell opened", "/dev/stdout", ">captured"},
      {"a device", "/dev/null", ">captured"},
  };
  Parameters("file=out.inc\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("out.inc");
    std::filesystem::create_symlink(c.pointsAt, "out.inc");
    WriteFile("captured", "");
    struct stat before;
    ASSERT_EQ(stat("captured", &before), 0);
    const std::string command =
        "timeout -k 2 " + std::to_string(testing::kHangSeconds) +
        " env SYLVAXIS_PREVIEW=none " SYLVAXIS_EXE " tree.ini </dev/null 2>/dev/null " + c.shell;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::is_symlink("out.inc"));
    EXPECT_EQ(std::filesystem::read_symlink("out.inc"), c.pointsAt);
    const std::string captured = ReadFile("captured");
    if (std::string(c.pointsAt) == "/dev/stdout") {
      EXPECT_EQ(AfterFirstLine(captured), AfterFirstLine(ReadFile(GoldenPath("treedefl.inc"))));
      struct stat after;
      ASSERT_EQ(stat("captured", &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
    } else {
      EXPECT_EQ(captured, "");
    }
  }
}

// The name has 120 characters. The second check makes sure that no file appears under its first
// 79, as it would if the name were cut there.
TEST_F(Run, TheSceneFileNameIsUsedWhole) {
  const std::string name(120, 's');
  Parameters("file=" + name + "\r\n");
  auto run = RunProgram("tree.ini");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(Exists(name));
  EXPECT_FALSE(Exists(name.substr(0, 79)));
}

TEST_F(Run, HelpAndVersionAnswerOnTheStandardOutputAndWriteNoFile) {
  struct Option {
    const char* word;
    const char* begins;
  };
  const Option options[] = {
      {"--help", "Usage: sylvaxis [PARAMETER-FILE]\n"},
      {"-h", "Usage: sylvaxis [PARAMETER-FILE]\n"},
      {"--version", "Sylvaxis V1.0\nsylvaxis 1.0, extended arithmetic: "},
      {"--parameters", "# Sylvaxis parameter file"},
  };
  // Nothing has been written to the scratch directory yet, so it must still be empty after each
  // option; a file put there earlier would break that check.
  for (const Option& option : options) {
    SCOPED_TRACE(option.word);
    auto run = RunProgram(option.word);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.starts_with(option.begins)) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(".")) << "a file was written";
  }
  // A file of that name is still the parameter file.
  for (const char* word : {"--help", "--parameters"}) {
    SCOPED_TRACE(word);
    WriteFile(word, "branches=2\r\nfile=named.inc\r\n# end\r\n");
    auto run = RunProgram(word);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Exists("named.inc"));
    // Removed so that the second word cannot pass on the scene the first one wrote.
    std::filesystem::remove("named.inc");
  }
}

// The scene file is created only after the whole tree has grown; a folder it
// cannot be created in is named before the prompt, and the run ends as it
// always did.
TEST_F(Run, AFolderTheSceneCannotBeWrittenInIsNamedBeforeThePrompt) {
  // An ordinary file used as a folder fails with ENOTDIR and a missing folder with ENOENT; on
  // creating the scene both end with code 3, so only the warning tells them apart.
  WriteFile("plainfile", "");
  struct Case {
    const char* file;
    int exitCode;
    const char* warning;  // empty: none
  };
  const Case cases[] = {
      {"nodir/x.inc", 3,
       "sylvaxis: the scene file's folder, nodir, does not exist: the tree will grow, but "
       "nodir/x.inc cannot be written\n"},
      {"plainfile/x.inc", 3,
       "sylvaxis: the scene file's folder, plainfile, is not a folder: the tree will grow, but "
       "plainfile/x.inc cannot be written\n"},
      {"./x.inc", 0, ""},
      {"x.inc", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Parameters(std::string("file=") + c.file + "\r\nstoplength=0.1\r\n");
    auto run = RunProgram("tree.ini");
    EXPECT_EQ(run.exitCode, c.exitCode);
    // The expected start joins banner, warning and prompt without a gap, so a case with an empty
    // warning also fails if any line comes between banner and prompt. What follows the prompt is
    // not compared.
    EXPECT_TRUE(run.err.starts_with(std::string(kBanner) + c.warning +
                                    "Ok - Press any key to generate tree\n"))
        << run.err;
  }
}

// The printed file is fed back as input, so its text must parse and its values must equal the
// built-in defaults. The first check is an ASSERT because the rest means nothing without that
// text.
TEST_F(Run, TheParametersItPrintsGrowTheDefaultTree) {
  auto printed = RunProgram("--parameters");
  ASSERT_EQ(printed.exitCode, 0);
  WriteFile("my.ini", printed.out);
  auto run = RunProgram("my.ini");
  EXPECT_EQ(run.exitCode, 0);
  // Every line applies: no warning of a last line, of line ends or of a number.
  EXPECT_EQ(run.err.find("sylvaxis: my.ini"), std::string::npos) << run.err;
  for (const char* name : {"temp1.$$$", "temp2.$$$"}) {
    EXPECT_EQ(ReadFile(name), ReadFile(GoldenPath(name))) << name;
  }
  EXPECT_EQ(AfterFirstLine(ReadFile("treedefl.inc")),
            AfterFirstLine(ReadFile(GoldenPath("treedefl.inc"))));
}

// Names from the parameter file reach our own lines with their control
// bytes escaped: the summary, and the report's line in words.
TEST_F(Run, NamesFromTheParameterFileShowTheirControlBytesEscaped) {
  Parameters("file=oak\x1b]0;PWNED\x07.inc\r\nname=Oak\x9b\r\nstoplength=0.1\r\n");
  auto run = RunProgram("tree.ini");
  EXPECT_EQ(run.exitCode, 0);
  // The raw strings hold the escapes as visible text: the single byte 0x1b in the name is expected
  // as the four characters \x1b. The tree's name appears three times in the summary, and its 0x9b
  // byte must be escaped each time.
  EXPECT_TRUE(run.err.ends_with(R"(sylvaxis: wrote oak\x1b]0;PWNED\x07.inc: 9 branch records and )"
                                R"(10 leaf records, declaring Oak\x9bBranches, Oak\x9bLeaves and )"
                                "Oak\\x9b\n"))
      << run.err;
  // The slash makes the first part of the name a folder that does not exist, so the run ends with
  // code 3 and the escaped name comes in the report's line instead of the summary.
  Parameters("file=no\x1b[2J/oak.inc\r\nstoplength=0.1\r\n");
  run = RunProgram("tree.ini");
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_TRUE(run.err.ends_with(
      R"(sylvaxis: cannot create the scene file no\x1b[2J/oak.inc: No such file or directory)"
      "\n"))
      << run.err;
}

// An empty file name sends the scene to the standard output, so run.out is the scene itself and
// the summary has to stay on the standard error.
TEST_F(Run, TheSummaryNamesWhereTheSceneWentAndWhatItDeclares) {
  Parameters("file=\r\nname=Oak\r\nstoplength=0.1\r\n");
  auto run = RunProgram("tree.ini");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.out.ends_with("// End of Tree File\r\n"));
  // The counts are the scene's own records.
  auto count = [&](const std::string& start) {
    // Counts the lines that begin with `start`: the line feed put before it rules out matches
    // inside a line, and the search resumes one character after each match.
    int n = 0;
    for (size_t at = run.out.find("\n" + start); at != std::string::npos;
         at = run.out.find("\n" + start, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count("cone {"), 9);
  EXPECT_EQ(count("sphere {"), 10);
  EXPECT_TRUE(
      run.err.ends_with("sylvaxis: wrote the scene to the standard output: 9 branch "
                        "records and 10 leaf records, declaring OakBranches, OakLeaves "
                        "and Oak\n"))
      << run.err;
}

}  // namespace
}  // namespace sylvaxis
