#include "params/parameter_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ending/fault.h"
#include "ending/program.h"
#include "ending/runtime_error.h"
#include "numbers/real48.h"
#include "params/number_text.h"
#include "params/parameter_reference.h"

namespace sylvaxis {
namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name) {
  return std::string(SYLVAXIS_TEST_DATA) + "/params/files/" + name;
}

TreeParameters Defaults() {
  TreeParameters params;
  SetDefaults(params);
  return params;
}

// LoadParameters as the program calls it, with these words after its name.
TreeParameters Load(const std::vector<std::string>& words) {
  std::vector<char*> argv = {const_cast<char*>("sylvaxis")};
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  TreeParameters params;
  LoadParameters(params, static_cast<int>(argv.size() - 1), argv.data());
  return params;
}

Real48 Half() {
  return StoreReal48(ExtendedFromInt(1) / ExtendedFromInt(2));
}

// Every field the file can set, compared exactly.
void ExpectSameRecord(const TreeParameters& actual, const TreeParameters& expected) {
  EXPECT_EQ(actual.file, expected.file);
  EXPECT_EQ(actual.name, expected.name);
  EXPECT_EQ(Real48Bytes(actual.startlength), Real48Bytes(expected.startlength)) << "startlength";
  EXPECT_EQ(Real48Bytes(actual.stoplength), Real48Bytes(expected.stoplength)) << "stoplength";
  EXPECT_EQ(Real48Bytes(actual.thickness), Real48Bytes(expected.thickness)) << "thickness";
  EXPECT_EQ(Real48Bytes(actual.maxfactor), Real48Bytes(expected.maxfactor)) << "maxfactor";
  EXPECT_EQ(Real48Bytes(actual.minfactor), Real48Bytes(expected.minfactor)) << "minfactor";
  EXPECT_EQ(actual.random, expected.random);
  EXPECT_EQ(actual.branches, expected.branches);
  EXPECT_EQ(Real48Bytes(actual.maxangle), Real48Bytes(expected.maxangle)) << "maxangle";
  EXPECT_EQ(Real48Bytes(actual.minangle), Real48Bytes(expected.minangle)) << "minangle";
  EXPECT_EQ(actual.leafobject, expected.leafobject);
  EXPECT_EQ(actual.branchtexture, expected.branchtexture);
  EXPECT_EQ(actual.leaftexture, expected.leaftexture);
}

struct FileCase {
  const char* file;
  void (*change)(TreeParameters& params);  // what the file changes from the defaults
  // The warnings the reader writes, one per line; "@" stands for the file's path.
  std::string console = "";
};

// Loads the fixture, checking the record and the warnings.
void ExpectLoads(const FileCase& c) {
  SCOPED_TRACE(c.file);
  TreeParameters expected = Defaults();
  c.change(expected);
  std::string console = c.console;
  for (size_t at = console.find('@'); at != std::string::npos; at = console.find('@', at)) {
    console.replace(at, 1, Fixture(c.file));
    at += Fixture(c.file).size();
  }
  testing::internal::CaptureStderr();
  const TreeParameters loaded = Load({Fixture(c.file)});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), console);
  ExpectSameRecord(loaded, expected);
}

std::string NeverApplied(const char* line) {
  return std::string("sylvaxis: @: the last line, \"") + line +
         "\", is never applied; end the file with a comment line or an empty line after it\n";
}

std::string NotANumber(const char* key, const char* text) {
  return std::string("sylvaxis: @: ") + key + "=\"" + text + "\" is not a number, so " + key +
         " is 0 (nothing is trimmed: a blank after the number is part of it)\n";
}

void Nothing(TreeParameters&) {}

TEST(LoadParameters, AppliesEachLineThatMoreOfTheFileFollows) {
  const FileCase cases[] = {
      {"empty.ini", Nothing},
      {"comments_only.ini", Nothing},
      {"single_line.ini", Nothing, NeverApplied("branches=5")},
      {"single_line_no_end.ini", Nothing, NeverApplied("branches=5")},
      {"last_line_dropped.ini", [](TreeParameters& p) { p.branches = 5; },
       NeverApplied("branches=6")},
      {"last_line_then_comment.ini", [](TreeParameters& p) { p.branches = 6; }},
      {"comment_runs.ini",
       [](TreeParameters& p) {
         p.branches = 5;
         p.random = 7;
       }},
      {"empty_lines_anywhere.ini",
       [](TreeParameters& p) {
         p.branches = 5;
         p.random = 7;
       }},
      // The line before the mark is the last line; after it nothing is read.
      {"end_of_file_mark.ini", [](TreeParameters& p) { p.random = 7; }, NeverApplied("branches=5")},
      // A lone LF ends no line: the whole file is one (last) line.
      {"lf_line_ends.ini", Nothing,
       "sylvaxis: @ has LF line ends and no CR: it reads as one line and sets nothing; convert "
       "it with unix2dos (Debian package dos2unix) or sed -i 's/$/\\r/'\n"},
      {"lf_inside_value.ini", [](TreeParameters& p) { p.name = "Tree\n2"; }},
      {"long_lines.ini", [](TreeParameters& p) { p.name = std::string(250, 'x'); }},
  };
  for (const FileCase& c : cases) ExpectLoads(c);
}

// The warnings are lines of our own: a control byte of the file shows escaped
// on any console, a backslash doubled, and a long line is cut, so that the
// file can neither act on a terminal nor flood it.
TEST(LoadParameters, WarningsShowTheFilesBytesEscapedAndCut) {
  const std::string longLine =
      "leaftexture=pigment { color rgb <0.1, 0.2, 0.3> } finish { ambient 0.1 diffuse 0.8 } "
      "normal { bumps 0.4 scale 0.2 }";
  const std::string cut = longLine.substr(0, 80) + "...";
  const FileCase cases[] = {
      {"control_bytes_last_line.ini", [](TreeParameters& p) { p.random = 7; },
       NeverApplied(R"(name=\x1b]0;PWNED\x07)")},
      {"control_bytes_value.ini",
       [](TreeParameters& p) {
         p.startlength = Real48{};
         p.random = 7;
       },
       NotANumber("startlength", R"(0.5\x1b[2J\\)")},
      {"long_last_line.ini", [](TreeParameters& p) { p.random = 7; }, NeverApplied(cut.c_str())},
  };
  for (const FileCase& c : cases) ExpectLoads(c);
}

TEST(LoadParameters, KeepsValuesAsWritten) {
  const FileCase cases[] = {
      // A blank before a number is skipped, one after it makes the text no number.
      {"value_blanks.ini",
       [](TreeParameters& p) {
         p.startlength = Half();
         p.stoplength = Real48{};
         p.name = " Tree2 ";
       },
       NotANumber("stoplength", "0.01 ")},
      // The whole numbers warn as the reals do.
      {"whole_not_numbers.ini",
       [](TreeParameters& p) {
         p.random = 0;
         p.branches = 0;
       },
       NotANumber("random", "abc") + NotANumber("branches", "$G")},
      {"value_hash.ini",
       [](TreeParameters& p) { p.leaftexture = "pigment { color Green } # autumn"; }},
      {"value_equals.ini", [](TreeParameters& p) { p.file = "left=right.inc"; }},
      {"text_values.ini",
       [](TreeParameters& p) {
         p.leafobject = "MyLeaf";
         p.branchtexture = "texture { Bark scale 0.1 }";
       }},
      // "branches" keeps the low eight bits of the same 32-bit number.
      {"whole_numbers.ini",
       [](TreeParameters& p) {
         p.random = -7;
         p.branches = 249;
       }},
  };
  for (const FileCase& c : cases) ExpectLoads(c);
}

// Whatever the size of the reads, a CR LF that falls across two of them is one
// line end: a comment line of every length from 1 to 2000 characters, then a
// parameter line that applies only when the LF went with the CR.
TEST(LoadParameters, ALineEndAcrossTwoReadsIsOneLineEnd) {
  const std::string path =
      testing::TempDir() + "sylvaxis_split_line_end." + std::to_string(getpid()) + ".ini";
  for (size_t length = 1; length <= 2000; ++length) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << '#' << std::string(length - 1, '-') << "\r\nrandom=7\r\n# end\r\n";
    }
    ASSERT_EQ(Load({path}).random, 7) << "comment line of " << length << " characters";
  }
  fs::remove(path);
}

// Only exactly one word names a file; otherwise the defaults stand, even when
// the first word names a file that would stop the run, and a line says why.
TEST(LoadParameters, ReadsNoFileUnlessGivenExactlyOneWord) {
  const std::vector<std::string> wordLists[] = {
      {},
      {Fixture("unknown_capital.ini"), Fixture("last_line_then_comment.ini")},
      {Fixture("last_line_then_comment.ini"), "two", "three"},
  };
  for (const std::vector<std::string>& words : wordLists) {
    SCOPED_TRACE(words.size());
    testing::internal::CaptureStderr();
    TreeParameters params = Load(words);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              words.empty() ? ""
                            : "sylvaxis: " + std::to_string(words.size()) +
                                  " arguments given, and only a single one names a parameter "
                                  "file: the default tree is grown (quote a file name that "
                                  "holds blanks)\n");
    ExpectSameRecord(params, Defaults());
  }
}

// The reader's refusals are faults: a caller that catches them gets the
// file's own lines, nothing on the console yet, the lines read before the
// refusal noted, and the file closed.
TEST(ReadParameterFile, RaisesItsRefusalsAsFaults) {
  const std::string folder = std::string(SYLVAXIS_TEST_DATA) + "/params";
  const struct {
    std::string path;
    std::vector<std::string> lines;
  } cases[] = {
      {Fixture("no such file.ini"), {"I cannot find the ini file " + Fixture("no such file.ini")}},
      {folder, {"I cannot find the ini file " + folder}},
      {Fixture("unknown_capital.ini"), {"", "Unknown field in SYLVAXIS.INI", "Branches"}},
      {Fixture("unknown_starts_with_equals.ini"), {"", "Unknown field in SYLVAXIS.INI", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const int lowest = dup(STDERR_FILENO);
    close(lowest);
    TreeParameters params;
    ParameterFileReading reading;
    testing::internal::CaptureStderr();
    try {
      CatchingFaults catching;
      ReadParameterFile(params, c.path, &reading);
      ADD_FAILURE() << "no fault";
    } catch (const Fault& fault) {
      EXPECT_EQ(fault.code, kExitMessage);
      EXPECT_EQ(fault.message, nullptr);
      EXPECT_EQ(fault.lines, c.lines);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const int after = dup(STDERR_FILENO);
    close(after);
    EXPECT_EQ(after, lowest) << "the file was left open";
  }
  // The lines before an unknown key are applied and noted.
  const fs::path file = fs::temp_directory_path() / ("before_unknown_" + std::to_string(getpid()));
  std::ofstream(file, std::ios::binary) << "startlength=0.5\r\nbogus=1\r\n# end\r\n";
  TreeParameters params;
  ParameterFileReading reading;
  try {
    CatchingFaults catching;
    ReadParameterFile(params, file.string(), &reading);
    ADD_FAILURE() << "no fault";
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.lines.back(), "bogus");
  }
  fs::remove(file);
  EXPECT_EQ(Real48Bytes(params.startlength), Real48Bytes(Half()));
  EXPECT_TRUE(reading.given[2]);
  EXPECT_EQ(reading.valueTexts[2], "0.5");
}

TEST(LoadParameters, ExampleFileSetsEveryKeyToAValidTree) {
  TreeParameters params = Load({std::string(SYLVAXIS_TEST_DATA) + "/../examples/params.ini"});
  TreeParameters expected = Defaults();
  expected.file = "oak.inc";
  expected.name = "Oak";
  expected.startlength = Half();
  expected.stoplength = StoreReal48(RealFromText("0.04"));
  expected.thickness = StoreReal48(RealFromText("1.5"));
  expected.maxfactor = StoreReal48(RealFromText("1.7"));
  expected.minfactor = StoreReal48(RealFromText("1.4"));
  expected.random = 4711;
  expected.branches = 4;
  expected.maxangle = StoreReal48(ExtendedFromInt(80));
  expected.minangle = StoreReal48(ExtendedFromInt(30));
  expected.leafobject = "sylvaxisleaf";
  expected.branchtexture = "pigment { color rgb <0.45, 0.33, 0.22> }";
  expected.leaftexture = "pigment { color rgb <0.24, 0.40, 0.14> }";
  ExpectSameRecord(params, expected);
  EXPECT_EQ(FirstFailedCheck(params), nullptr);
}

// The file written from the reference reads back as what it was written
// from: its default texts as the defaults, and other texts as they stand.
TEST(LoadParameters, TheReferenceFileReadsBackAsWritten) {
  const std::string path =
      testing::TempDir() + "sylvaxis_reference." + std::to_string(getpid()) + ".ini";
  struct Case {
    const char* what;
    std::vector<std::string> values;
    std::string like;  // a file that sets the same record; empty for the defaults
  };
  const Case cases[] = {
      {"the defaults", {}, ""},
      {"the example's values",
       {"oak.inc", "Oak", "0.5", "0.04", "1.5", "1.7", "1.4", "4711", "4", "80", "30",
        "sylvaxisleaf", "pigment { color rgb <0.45, 0.33, 0.22> }",
        "pigment { color rgb <0.24, 0.40, 0.14> }"},
       std::string(SYLVAXIS_TEST_DATA) + "/../examples/params.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(path, std::ios::binary) << ParameterFileText(c.values);
    testing::internal::CaptureStderr();
    const TreeParameters loaded = Load({path});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "every line applies, unwarned";
    ExpectSameRecord(loaded, c.like.empty() ? Defaults() : Load({c.like}));
  }
  fs::remove(path);
}

// The program itself, run in an empty directory of its own.
class ProgramRun : public testing::Test {
 protected:
  struct Result {
    int exitCode = -1;
    std::string out;  // the standard output
    std::string console;
  };

  void SetUp() override {
    std::string pattern = testing::TempDir() + "sylvaxis_reader_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(root_ / "run");
  }
  void TearDown() override { fs::remove_all(root_); }

  void PlaceFile(const char* fixture, const std::string& as) {
    fs::copy_file(Fixture(fixture), root_ / "run" / as);
  }
  void PlaceDirectory(const std::string& as) { fs::create_directory(root_ / "run" / as); }

  // The names in the run directory, to show that nothing was created.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(root_ / "run")) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // With onTerminal the console is a pseudo-terminal, read here as the run
  // writes to it, and its line ends come back as "\n"; a run that has not
  // ended after 20 s fails the test.
  Result Run(const std::vector<std::string>& words, bool onTerminal = false) {
    const std::string outPath = (root_ / "stdout").string();
    const std::string consolePath = (root_ / "console").string();
    const std::string runPath = (root_ / "run").string();
    std::vector<char*> argv = {const_cast<char*>(SYLVAXIS_EXE)};
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    int terminal = -1, terminalSide = -1;
    if (onTerminal && openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return {};
    }
    pid_t child = fork();
    if (child == 0) {
      int in = open("/dev/null", O_RDONLY);
      int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int console =
          onTerminal ? terminalSide : open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || console < 0 || chdir(runPath.c_str()) != 0) _exit(127);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(console, STDERR_FILENO);
      execv(SYLVAXIS_EXE, argv.data());
      _exit(127);
    }
    Result result;
    if (onTerminal) {
      close(terminalSide);
      result.console = ReadTerminal(terminal, child);
      close(terminal);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
      result.exitCode = WEXITSTATUS(status);
    }
    result.out = ReadWhole(outPath);
    if (!onTerminal) result.console = ReadWhole(consolePath);
    return result;
  }

  // What the run writes to the terminal until it has closed it.
  static std::string ReadTerminal(int terminal, pid_t child) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      pollfd ready{terminal, POLLIN, 0};
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        ADD_FAILURE() << "the run had not ended after 20 s; it wrote: " << text;
        break;
      }
      if (poll(&ready, 1, 100) <= 0) continue;
      char piece[4096];
      const ssize_t n = read(terminal, piece, sizeof piece);
      if (n <= 0) break;  // EIO: the run has ended, and the terminal is closed
      text.append(piece, static_cast<size_t>(n));
    }
    std::string lines;
    for (const char c : text) {
      if (c != '\r') lines += c;
    }
    return lines;
  }

  static std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
};

// What the console shows after the banner's last line.
std::string AfterBanner(const std::string& lines) {
  return std::string(kPurpose) + "\n" + lines;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct StopCase {
  const char* fixture;  // placed as "oak.ini"
  const char* console;  // the lines after the banner
};

TEST_F(ProgramRun, StopsWithItsMessageBeforeAnyFileIsCreated) {
  const StopCase cases[] = {
      // The message names SYLVAXIS.INI whatever the file is called, and shows
      // the key as it stood.
      {"unknown_capital.ini", "\nUnknown field in SYLVAXIS.INI\nBranches\n"},
      {"unknown_blank_before_equals.ini", "\nUnknown field in SYLVAXIS.INI\nbranches \n"},
      {"unknown_starts_with_equals.ini", "\nUnknown field in SYLVAXIS.INI\n\n"},
      {"unknown_no_equals.ini", "\nUnknown field in SYLVAXIS.INI\nbranches\n"},
      // Written to a file, the key keeps every byte it had.
      {"unknown_control_bytes.ini",
       "\nUnknown field in SYLVAXIS.INI\nke\x1b]0;PWNED\x07y\xc2\x9b\xff\n"},
      // A trailing blank makes startlength 0, which the checks then refuse.
      {"check_after_reader.ini",
       "sylvaxis: oak.ini: startlength=\"0.5 \" is not a number, so startlength is 0 (nothing "
       "is trimmed: a blank after the number is part of it)\n"
       "Error: startlength must be greater than stoplength\n"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    fs::remove_all(root_ / "run");
    fs::create_directory(root_ / "run");
    PlaceFile(c.fixture, "oak.ini");
    Result result = Run({"oak.ini"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_PRED2(EndsWith, result.console, AfterBanner(c.console));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Entries(), std::set<std::string>{"oak.ini"});
  }
}

// On a terminal the same key cannot set the window's title: each control
// character shows as "?", as ls shows a name.
TEST_F(ProgramRun, OnATerminalTheKeysControlCharactersShowAsQuestionMarks) {
  PlaceFile("unknown_control_bytes.ini", "oak.ini");
  const Result result = Run({"oak.ini"}, true);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_PRED2(EndsWith, result.console,
               AfterBanner("\nUnknown field in SYLVAXIS.INI\nke?]0;PWNED?y??\n"));
}

TEST_F(ProgramRun, AMissingFileIsNamedAsTyped) {
  Result result = Run({"no such file.ini"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_PRED2(EndsWith, result.console,
               AfterBanner("I cannot find the ini file no such file.ini\n"));
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(Entries().empty());
}

// A directory opens on Linux, but it is no parameter file.
TEST_F(ProgramRun, ADirectoryIsAsMissingAsAnyFile) {
  PlaceDirectory("trees");
  Result result = Run({"trees"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_PRED2(EndsWith, result.console, AfterBanner("I cannot find the ini file trees\n"));
  EXPECT_EQ(Entries(), std::set<std::string>{"trees"});
}

TEST_F(ProgramRun, ARealBeyondTheStoredRangeEndsWithTheOverflowReport) {
  PlaceFile("real_overflow.ini", "oak.ini");
  Result result = Run({"oak.ini"});
  char report[32];
  FormatRuntimeErrorReport(kErrorFloatingOverflow, place::kStoreReal48, report);
  EXPECT_EQ(result.exitCode, 205);
  EXPECT_EQ(result.out, std::string(report) + "\n");
  EXPECT_PRED2(EndsWith, result.console,
               AfterBanner("sylvaxis: a number too large (beyond the six-byte real's 1.7E+38) "
                           "while storing a six-byte real\n"));
  EXPECT_EQ(Entries(), std::set<std::string>{"oak.ini"});
}

}  // namespace
}  // namespace sylvaxis
