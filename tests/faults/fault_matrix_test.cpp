// The fault matrix, through the executable: for each way a run can fail on
// its files, the exit code, the report or message, and what is on disk
// afterwards. Older files that must stay untouched are planted first and
// checked byte for byte; no process of the run may be left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "faults/program_runner.h"
#include "support/test_support.h"

namespace sylvaxis::faults {
namespace {

constexpr const char* kBranchPart = "temp1.$$$";
constexpr const char* kLeafPart = "temp2.$$$";
constexpr const char* kScene = "treedefl.inc";

// What a file must be after the run.
enum class State {
  kOlder,      // the file planted before the run, byte for byte
  kAbsent,     // no file of that name
  kDirectory,  // the directory that stood there
  kPartial,    // a proper prefix (maybe empty) of what a complete run writes
  kComplete,   // what a complete run writes
};

// The files a complete run with the same parameters writes (the scene file
// in its usual place).
struct Complete {
  std::string branch, leaf, scene;
};

std::string ParameterText(const std::string& lines) {
  return lines + "# end\r\n";
}

const Complete& CompleteFiles(std::string lines) {
  static std::map<std::string, Complete> known;
  if (lines.starts_with("file=")) lines.erase(0, lines.find('\n') + 1);
  auto found = known.find(lines);
  if (found != known.end()) return found->second;
  ScratchDirectory scratch;
  Launch launch;
  if (!lines.empty()) {
    WriteFile("tree.ini", ParameterText(lines));
    launch.arguments = {"tree.ini"};
  }
  Program program(launch);
  const Ended ended = program.Wait();
  EXPECT_EQ(ended.exitCode, 0) << "the complete run of \"" << lines << "\"";
  return known[lines] = {ReadFile(kBranchPart), ReadFile(kLeafPart), ReadFile(kScene)};
}

struct FaultRow {
  const char* failure;          // where the run fails, and why
  std::string parameters = "";  // parameter lines ("" for none: the defaults)
  std::function<void()> setup = [] {};
  std::function<void()> atPrompt = nullptr;  // done at the first key wait, then a key
  rlim_t openFiles = 0;
  rlim_t fileSize = 0;
  int exitCode = 0;
  std::string report = "";   // the whole standard output
  std::string message = "";  // the console's last line: a message, or a report's explanation
  State branch = State::kOlder, leaf = State::kOlder, scene = State::kOlder;
  std::string sceneName = kScene;
  std::vector<std::string> argumentsInstead = {};  // in place of the parameter file
  bool unprivileged = false;
};

// Before every row: files of an earlier run, which the row may not damage
// where they must stay untouched.
void PlantOlderFiles() {
  WriteFile(kBranchPart, "older branches\r\n");
  WriteFile(kLeafPart, "older leaves\r\n");
  WriteFile(kScene, "older scene\r\n");
}

std::string Older(const std::string& name) {
  if (name == kBranchPart) return "older branches\r\n";
  if (name == kLeafPart) return "older leaves\r\n";
  return "older scene\r\n";
}

void ExpectState(const std::string& name, State state, const std::string& complete, rlim_t fileSize,
                 const char* row) {
  SCOPED_TRACE(name);
  switch (state) {
    case State::kOlder:
      EXPECT_EQ(ReadFile(name), Older(name)) << row;
      break;
    case State::kAbsent:
      EXPECT_FALSE(Exists(name)) << row;
      break;
    case State::kDirectory:
      EXPECT_TRUE(fs::is_directory(name)) << row;
      break;
    case State::kPartial: {
      ASSERT_TRUE(fs::is_regular_file(name)) << row;
      const std::string text = ReadFile(name);
      EXPECT_LT(text.size(), complete.size()) << row;
      EXPECT_EQ(complete.compare(0, text.size(), text), 0) << row << ": not a prefix";
      // Under a file size limit the disk took all it could.
      if (fileSize != 0 && !text.empty()) {
        EXPECT_EQ(text.size(), fileSize) << row;
      }
      break;
    }
    case State::kComplete:
      EXPECT_EQ(ReadFile(name), complete) << row;
      break;
  }
}

void RemoveAndMakeDirectory(const char* name) {
  fs::remove(name);
  fs::create_directory(name);
}

// Parameters of a tree whose part files both stay below one output buffer,
// so nothing reaches the disk before they are closed.
const std::string kSmallTree = "stoplength=0.1\r\n";

std::vector<FaultRow> Rows() {
  return {
      {.failure = "creating the branch part file: a directory stands at its name",
       .setup = [] { RemoveAndMakeDirectory(kBranchPart); },
       .exitCode = 5,
       .report = "Runtime error 005 at 0004:0010.\n",
       .message = "sylvaxis: cannot create the branch part file temp1.$$$: Is a directory",
       .branch = State::kDirectory,
       .leaf = State::kOlder,
       .scene = State::kOlder},
      // Five descriptors: the three standard streams, the lock on the
      // folder and the branch part file (the loader needs one for a moment
      // before the program starts, so a lower limit would stop the program
      // from starting at all).
      {.failure = "creating the leaf part file: too many open files",
       .openFiles = 5,
       .exitCode = 4,
       .report = "Runtime error 004 at 0004:0040.\n",
       .message = "sylvaxis: cannot create the leaf part file temp2.$$$: Too many open files",
       .branch = State::kPartial,
       .leaf = State::kOlder,
       .scene = State::kOlder},
      {.failure = "creating the leaf part file: a directory stands at its name",
       .setup = [] { RemoveAndMakeDirectory(kLeafPart); },
       .exitCode = 5,
       .report = "Runtime error 005 at 0004:0040.\n",
       .message = "sylvaxis: cannot create the leaf part file temp2.$$$: Is a directory",
       .branch = State::kPartial,
       .leaf = State::kDirectory,
       .scene = State::kOlder},
      {.failure = "appending records: the disk fills up",
       .fileSize = 20000,
       .exitCode = 101,
       .report = "Runtime error 101 at 0004:0050.\n",
       .message = "sylvaxis: cannot write the leaf part file temp2.$$$: File too large",
       .branch = State::kPartial,
       .leaf = State::kPartial,
       .scene = State::kOlder},
      {.failure = "closing the part files: the disk fills up",
       .parameters = kSmallTree,
       .fileSize = 1000,
       .exitCode = 101,
       .report = "Runtime error 101 at 0004:0020.\n",
       .message = "sylvaxis: cannot write the branch part file temp1.$$$: File too large",
       .branch = State::kPartial,
       .leaf = State::kPartial,
       .scene = State::kOlder},
      {.failure = "opening the branch part file to assemble: it has vanished",
       .atPrompt = [] { fs::remove(kBranchPart); },
       .exitCode = 2,
       .report = "Runtime error 002 at 0004:0070.\n",
       .message = "sylvaxis: cannot open the branch part file temp1.$$$: No such file or directory",
       .branch = State::kAbsent,
       .leaf = State::kComplete,
       .scene = State::kOlder},
      {.failure = "opening the leaf part file to assemble: it has vanished",
       .atPrompt = [] { fs::remove(kLeafPart); },
       .exitCode = 2,
       .report = "Runtime error 002 at 0004:0090.\n",
       .message = "sylvaxis: cannot open the leaf part file temp2.$$$: No such file or directory",
       .branch = State::kComplete,
       .leaf = State::kAbsent,
       .scene = State::kOlder},
      {.failure = "opening the branch part file to assemble: a directory took its place",
       .atPrompt = [] { RemoveAndMakeDirectory(kBranchPart); },
       .exitCode = 5,
       .report = "Runtime error 005 at 0004:0070.\n",
       .message = "sylvaxis: cannot open the branch part file temp1.$$$: Is a directory",
       .branch = State::kDirectory,
       .leaf = State::kComplete,
       .scene = State::kOlder},
      {.failure = "creating the scene file: too many open files",
       .openFiles = 6,
       .exitCode = 4,
       .report = "Runtime error 004 at 0004:00B0.\n",
       .message = "sylvaxis: cannot create the scene file treedefl.inc: Too many open files",
       .branch = State::kComplete,
       .leaf = State::kComplete,
       .scene = State::kOlder},
      {.failure = "creating the scene file: its directory does not exist",
       .parameters = "file=missing/tree.inc\r\n",
       .exitCode = 3,
       .report = "Runtime error 003 at 0004:00B0.\n",
       .message =
           "sylvaxis: cannot create the scene file missing/tree.inc: No such file or directory",
       .branch = State::kComplete,
       .leaf = State::kComplete,
       .scene = State::kAbsent,
       .sceneName = "missing"},
      {.failure = "creating the scene file: a directory has its name",
       .parameters = "file=adirectory\r\n",
       .setup = [] { fs::create_directory("adirectory"); },
       .exitCode = 5,
       .report = "Runtime error 005 at 0004:00B0.\n",
       .message = "sylvaxis: cannot create the scene file adirectory: Is a directory",
       .branch = State::kComplete,
       .leaf = State::kComplete,
       .scene = State::kDirectory,
       .sceneName = "adirectory"},
      {.failure = "writing the scene file: a full disk (/dev/full)",
       .parameters = "file=/dev/full\r\n",
       .exitCode = 101,
       .report = "Runtime error 101 at 0004:00C0.\n",
       .message = "sylvaxis: cannot write the scene file /dev/full: No space left on device",
       .branch = State::kComplete,
       .leaf = State::kComplete,
       .scene = State::kOlder},
      // The scene is written under no name of its own until it is whole, so
      // the older one stays and no part of the new one is left.
      {.failure = "writing the scene file: the disk fills up",
       .fileSize = 100000,  // more than either part file, less than the scene
       .exitCode = 101,
       .report = "Runtime error 101 at 0004:00C0.\n",
       .message = "sylvaxis: cannot write the scene file treedefl.inc: File too large",
       .branch = State::kComplete,
       .leaf = State::kComplete,
       .scene = State::kOlder},
      {.failure = "creating the scene file: it is read-only",
       .setup =
           [] {
             // Nobody runs it: the folder and the older files become its own.
             fs::permissions(".", fs::perms::all);
             for (const char* name : {kBranchPart, kLeafPart, kScene}) {
               if (chown(name, 65534, 65534) != 0) {
               }
             }
             fs::permissions(
                 kScene, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
           },
       .exitCode = 5,
       .report = "Runtime error 005 at 0004:00B0.\n",
       .message = "sylvaxis: cannot create the scene file treedefl.inc: Permission denied",
       .branch = State::kComplete,
       .leaf = State::kComplete,
       .scene = State::kOlder,
       .unprivileged = true},
      {.failure = "reading the parameter file: it is a directory",
       .setup = [] { fs::create_directory("adirectory"); },
       .exitCode = 1,
       .message = "I cannot find the ini file adirectory",
       .branch = State::kOlder,
       .leaf = State::kOlder,
       .scene = State::kOlder,
       .argumentsInstead = {"adirectory"}},
      {.failure = "reading the parameter file: no permission to read it",
       .setup =
           [] {
             WriteFile("locked.ini", ParameterText("branches=2\r\n"));
             fs::permissions("locked.ini", fs::perms::none);
           },
       .exitCode = 1,
       .message = "I cannot find the ini file locked.ini",
       .branch = State::kOlder,
       .leaf = State::kOlder,
       .scene = State::kOlder,
       .argumentsInstead = {"locked.ini"},
       .unprivileged = true},
      {.failure = "reading the parameter file: it opens, but reading it fails",
       .exitCode = 161,  // 150 + 11, a read fault
       .report = "Runtime error 161 at 0002:0010.\n",
       .message = "sylvaxis: cannot read the parameter file /proc/self/mem: Input/output error",
       .branch = State::kOlder,
       .leaf = State::kOlder,
       .scene = State::kOlder,
       .argumentsInstead = {"/proc/self/mem"}},
  };
}

// What a row's run leaves: its ending and every file it concerns.
struct Outcome {
  int exitCode;
  std::string out, err;
  std::vector<std::string> files;  // each as read, or "absent"
};

Outcome RunRow(const FaultRow& row, const std::string& threads) {
  const Complete& complete = CompleteFiles(row.parameters);
  ScratchDirectory scratch;
  PlantOlderFiles();
  row.setup();
  Launch launch;
  launch.environment = {std::string(testing::kThreads) + "=" + threads};
  launch.openFiles = row.openFiles;
  launch.fileSize = row.fileSize;
  launch.unprivileged = row.unprivileged;
  launch.keysFromPipe = static_cast<bool>(row.atPrompt);
  if (!row.argumentsInstead.empty()) {
    launch.arguments = row.argumentsInstead;
  } else if (!row.parameters.empty()) {
    WriteFile("tree.ini", ParameterText(row.parameters));
    launch.arguments = {"tree.ini"};
  }
  Program program(launch);
  if (row.atPrompt) {
    EXPECT_TRUE(program.WaitForConsole(kPrompt)) << program.Console();
    row.atPrompt();
    program.Keys("k");
    program.CloseKeys();
  }
  const Ended ended = program.Wait();
  EXPECT_FALSE(ended.timedOut);
  EXPECT_FALSE(ended.processLeft);
  EXPECT_EQ(ended.exitCode, row.exitCode) << ended.err;
  EXPECT_EQ(ended.out, row.report);
  if (!row.message.empty()) {
    EXPECT_TRUE(ended.err.ends_with("\n" + row.message + "\n")) << ended.err;
  }
  ExpectState(kBranchPart, row.branch, complete.branch, row.fileSize, row.failure);
  ExpectState(kLeafPart, row.leaf, complete.leaf, row.fileSize, row.failure);
  ExpectState(row.sceneName, row.scene, complete.scene, row.fileSize, row.failure);
  // The older scene stays wherever the run's scene file went.
  if (row.sceneName != kScene) ExpectState(kScene, State::kOlder, "", 0, row.failure);
  // Nor is anything of a scene in the making left beside it.
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << row.failure << ": " << entry.path();
  }
  Outcome outcome{ended.exitCode, ended.out, ended.err, {}};
  for (const std::string& name :
       {std::string(kBranchPart), std::string(kLeafPart), row.sceneName, std::string(kScene)}) {
    outcome.files.push_back(fs::is_regular_file(name) ? ReadFile(name) : "absent");
  }
  return outcome;
}

// Every row on one thread and on several: the same report, exit code,
// console and files, byte for byte, whichever stage the fault arose in.
TEST(FaultMatrix, EachFailureEndsWithItsReportAndLeavesTheFilesItMust) {
  for (const FaultRow& row : Rows()) {
    SCOPED_TRACE(row.failure);
    if (row.unprivileged && getuid() == 0 && !testing::NobodyCanRun()) {
      std::fprintf(stderr, "skipped [%s]: nobody cannot reach the program here\n", row.failure);
      continue;
    }
    const Outcome alone = RunRow(row, "1");
    const Outcome shared = RunRow(row, "4");
    EXPECT_EQ(alone.exitCode, shared.exitCode);
    EXPECT_EQ(alone.out, shared.out);
    EXPECT_EQ(alone.err, shared.err);
    EXPECT_TRUE(alone.files == shared.files) << "files differ between one thread and four";
  }
}

}  // namespace
}  // namespace sylvaxis::faults
