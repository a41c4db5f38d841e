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

// The program's console: standard error.
Console programConsole;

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
  LoadParameters(programConsole, params, static_cast<int>(argv.size() - 1), argv.data());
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

std::string NotANumber(const char* key, const char* text, const char* cause = "") {
  return std::string("sylvaxis: @: ") + key + "=\"" + text + "\" is not a number, so " + key +
         " is 0" + cause + "\n";
}

constexpr const char* kBlankAfter = " (nothing is trimmed: a blank after the number is part of it)";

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
      // The line before the mark is the last line; after it nothing is read,
      // so the comment line that ends the file keeps nothing.
      {"end_of_file_mark.ini", [](TreeParameters& p) { p.random = 7; },
       "sylvaxis: @: the last line, \"branches=5\", is never applied: an end-of-file mark "
       "(Ctrl-Z, byte 26) follows it, and nothing after the mark is read; put a comment line "
       "before the mark\n"},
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
       NotANumber("stoplength", "0.01 ", kBlankAfter)},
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
       },
       "sylvaxis: @: branches=\"-7\" counts as 249: only the value modulo 256 counts (give 1 "
       "to 255)\n"},
  };
  for (const FileCase& c : cases) ExpectLoads(c);
}

// A file of these bytes read as a run reads it: what the console shows ("@"
// standing for the file's path), the lines of a refusal, and the record.
struct BytesRead {
  std::string console;
  std::vector<std::string> refusal;
  TreeParameters params;
};

BytesRead ReadBytes(const std::string& bytes) {
  const std::string path =
      testing::TempDir() + "sylvaxis_bytes." + std::to_string(getpid()) + ".ini";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  BytesRead read;
  testing::internal::CaptureStderr();
  try {
    ReadParameterFile(programConsole, read.params, path);
  } catch (const Fault& fault) {
    read.refusal = fault.lines;
  }
  read.console = testing::internal::GetCapturedStderr();
  fs::remove(path);
  for (std::string* text : {&read.console}) {
    for (size_t at = text->find(path); at != std::string::npos; at = text->find(path, at)) {
      text->replace(at, path.size(), "@");
    }
  }
  for (std::string& line : read.refusal) {
    if (const size_t at = line.find(path); at != std::string::npos)
      line.replace(at, path.size(), "@");
  }
  return read;
}

// An unknown key keeps the described lines, and one of our own names the
// file, the line an editor shows it on, the key escaped, and the cause.
TEST(ReadParameterFile, NamesWhatAnUnknownKeyProbablyIs) {
  const struct {
    const char* what;
    std::string bytes;
    std::string key;   // the described line
    std::string hint;  // after "sylvaxis: @, line "
  } cases[] = {
      {"a misspelt key", "# oak\r\nstartlenght=0.5\r\n# end\r\n", "startlenght",
       "2: the key \"startlenght\" is unknown; did you mean startlength?"},
      {"a capital letter and a misspelling", "Startlenght=0.5\r\n# end\r\n", "Startlenght",
       "1: the key \"Startlenght\" is unknown: a capital letter (keys are lower case); did you "
       "mean startlength?"},
      {"blanks on both sides", " Branches\t=5\r\n# end\r\n", " Branches\t",
       "1: the key \" Branches\\x09\" is unknown: a blank before the key and a blank before = "
       "and a capital letter (keys are lower case); did you mean branches?"},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "branches=5\r\n# end\r\n",
       "\xEF\xBB\xBF"
       "branches",
       "1: the key \"\\xef\\xbb\\xbfbranches\" is unknown: a byte-order mark at the start of the "
       "file; did you mean branches?"},
      {"a byte-order mark before a comment-free word",
       "\xEF\xBB\xBF"
       "colour=red\r\n#\r\n",
       "\xEF\xBB\xBF"
       "colour",
       "1: the key \"\\xef\\xbb\\xbfcolour\" is unknown: a byte-order mark at the start of the "
       "file (save it without one); sylvaxis --parameters lists every key"},
      {"a UTF-16 file",
       std::string("\xFF\xFE"
                   "b\0=\0"
                   "5\0\r\0\n\0#\0\r\0\n\0",
                   16),
       "\xFF\xFE"
       "b" +
           std::string(1, '\0'),
       "1: the key \"\\xff\\xfeb\\x00\" is unknown: the file is UTF-16 (a byte-order mark at its "
       "start); save it as ASCII or UTF-8"},
      {"no key like it", "colour=red\r\n# end\r\n", "colour",
       "1: the key \"colour\" is unknown; sylvaxis --parameters lists every key"},
      // A comment line holding an LF is two lines to an editor.
      {"a line without =", "# one\ntwo\r\nbranches\r\n# end\r\n", "branches",
       "3: the line \"branches\" has no \"=\": a line sets a key as key=value"},
      {"an LF without its CR", "# oak\r\nfile=a.inc\r\nrandom\nbranches=5\r\n# end\r\n",
       "random\nbranches",
       "3: the key \"random\\x0abranches\" is unknown: it holds an LF without a CR before it, "
       "which ends no line here; end every line with CR LF (unix2dos converts the file)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BytesRead read = ReadBytes(c.bytes);
    EXPECT_EQ(read.console, "");
    EXPECT_EQ(read.refusal, (std::vector<std::string>{"", "Unknown field in SYLVAXIS.INI", c.key,
                                                      "sylvaxis: @, line " + c.hint}));
  }
}

// Whenever the value of branches given is not the value that counts, a
// line says so; the record keeps what counts.
TEST(LoadParameters, SaysWhenBranchesIsNotTheValueGiven) {
  const struct {
    const char* value;
    int counts;
    bool warned;
  } cases[] = {
      {"3", 3, false},  {"255", 255, false}, {"0", 0, false},   {"256", 0, true},
      {"257", 1, true}, {"$101", 1, true},   {"-1", 255, true}, {" 1027", 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const BytesRead read = ReadBytes(std::string("branches=") + c.value + "\r\n# end\r\n");
    EXPECT_EQ(read.params.branches, c.counts);
    EXPECT_EQ(read.console, c.warned ? "sylvaxis: @: branches=\"" + std::string(c.value) +
                                           "\" counts as " + std::to_string(c.counts) +
                                           ": only the value modulo 256 counts (give 1 to 255)\n"
                                     : "");
  }
}

// Each warning names the cause that is in the file: LF line ends where the
// file's own are CR LF are named as such, not as a missing comment line or
// a blank after a number.
TEST(LoadParameters, EachHintNamesTheCauseThatIsThere) {
  const struct {
    const char* what;
    std::string bytes;
    std::string console;
  } cases[] = {
      {"lines added by echo >> to a file that ends with a comment",
       "startlength=0.5\r\n# end\r\nbranches=5\nrandom=7\n",
       "sylvaxis: @: the last line, \"branches=5\\x0arandom=7\\x0a\", is never applied: its lines "
       "end "
       "with LF and no CR, which ends no line here; convert the file with unix2dos (Debian "
       "package dos2unix) and keep a comment line last\n"},
      {"a sed that ate a line's CR", "startlength=0.5\nstoplength=0.03\r\n# end\r\n",
       "sylvaxis: @: startlength=\"0.5\\x0astoplength=0.03\" is not a number, so startlength is 0 "
       "(an LF without a CR before it ends no line, so the next line runs into the value: end "
       "every line with CR LF)\n"},
      {"a blank after a whole number", "random=7 \r\n# end\r\n",
       "sylvaxis: @: random=\"7 \" is not a number, so random is 0 (nothing is trimmed: a blank "
       "after the number is part of it)\n"},
      {"a blank after text that is no number either", "stoplength=abc \r\n# end\r\n",
       "sylvaxis: @: stoplength=\"abc \" is not a number, so stoplength is 0\n"},
      {"a decimal comma", "stoplength=0,03\r\n# end\r\n",
       "sylvaxis: @: stoplength=\"0,03\" is not a number, so stoplength is 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadBytes(c.bytes).console, c.console);
  }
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
      {Fixture("unknown_capital.ini"),
       {"", "Unknown field in SYLVAXIS.INI", "Branches",
        "sylvaxis: " + Fixture("unknown_capital.ini") +
            ", line 1: the key \"Branches\" is unknown: a capital letter (keys are lower case); "
            "did you mean branches?"}},
      {Fixture("unknown_starts_with_equals.ini"),
       {"", "Unknown field in SYLVAXIS.INI", "",
        "sylvaxis: " + Fixture("unknown_starts_with_equals.ini") +
            ", line 1: the line \"=5\" has no key before its \"=\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const int lowest = dup(STDERR_FILENO);
    close(lowest);
    TreeParameters params;
    ParameterFileReading reading;
    testing::internal::CaptureStderr();
    try {
      ReadParameterFile(programConsole, params, c.path, &reading);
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
    ReadParameterFile(programConsole, params, file.string(), &reading);
    ADD_FAILURE() << "no fault";
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.lines.at(2), "bogus");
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
    std::ofstream(path, std::ios::binary) << *ParameterFileText(c.values);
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
      // the key as it stood; the line after it names the file as given.
      {"unknown_capital.ini",
       "\nUnknown field in SYLVAXIS.INI\nBranches\nsylvaxis: oak.ini, line 1: the key "
       "\"Branches\" is unknown: a capital letter (keys are lower case); did you mean "
       "branches?\n"},
      {"unknown_blank_before_equals.ini",
       "\nUnknown field in SYLVAXIS.INI\nbranches \nsylvaxis: oak.ini, line 1: the key "
       "\"branches \" is unknown: a blank before =; did you mean branches?\n"},
      {"unknown_starts_with_equals.ini",
       "\nUnknown field in SYLVAXIS.INI\n\nsylvaxis: oak.ini, line 1: the line \"=5\" has no "
       "key before its \"=\"\n"},
      {"unknown_no_equals.ini",
       "\nUnknown field in SYLVAXIS.INI\nbranches\nsylvaxis: oak.ini, line 1: the line "
       "\"branches\" has no \"=\": a line sets a key as key=value\n"},
      // Written to a file, the key keeps every byte it had; our own line
      // shows them escaped.
      {"unknown_control_bytes.ini",
       "\nUnknown field in SYLVAXIS.INI\nke\x1b]0;PWNED\x07y\xc2\x9b\xff\nsylvaxis: oak.ini, "
       "line 1: the key \"ke\\x1b]0;PWNED\\x07y\\xc2\\x9b\\xff\" is unknown; sylvaxis "
       "--parameters lists every key\n"},
      // 256 is 0 to the reader, which the checks then refuse.
      {"branches_256.ini",
       "sylvaxis: oak.ini: branches=\"256\" counts as 0: only the value modulo 256 counts (give "
       "1 to 255)\nError: branches must be at least 1\n"},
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
               AfterBanner("\nUnknown field in SYLVAXIS.INI\nke?]0;PWNED?y??\nsylvaxis: oak.ini, "
                           "line 1: the key \"ke\\x1b]0;PWNED\\x07y\\xc2\\x9b\\xff\" is "
                           "unknown; sylvaxis --parameters lists every key\n"));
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
