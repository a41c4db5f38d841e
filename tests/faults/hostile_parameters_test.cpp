// Hostile parameters through the executable: huge and tiny numbers in every
// real field, 255 branches, angles of 1e30 degrees, factors just above 1,
// negative lengths. Every run ends by itself in bounded time with bounded
// memory, with a complete tree, a message or a report; a tree too large to
// ever finish can always be stopped: the first Ctrl-C waits for the final key
// wait, the second ends the run at once. Each of these runs takes well under
// a second, so a few seconds' wait means a wrong result, and no wait goes on
// once the program has ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "faults/program_runner.h"
#include "preview/preview_screen.h"
#include "support/test_support.h"

namespace sylvaxis::faults {
namespace {

constexpr const char* kSceneEnd = "// End of Tree File\r\n";
// The growth keeps one frame per level of its deepest chain and one line per
// file; a run never needs more than this, whatever the tree.
constexpr long kMemoryBoundKiB = 64 * 1024;

struct HostileRow {
  std::string lines;  // parameter lines, CR LF after each
  int exitCode;
  std::string ending;  // the report on standard output, or the console's last line
};

// A run on a parameter file of these lines in `directory`.
Launch WithParameters(const std::string& lines, const fs::path& directory = ".") {
  WriteFile(directory / "tree.ini", lines + "# end\r\n");
  Launch launch;
  launch.arguments = {"tree.ini"};
  launch.directory = directory;
  return launch;
}

std::string Report(const char* text) {
  return std::string(text) + "\n";
}

constexpr const char* kBeyondCounts =
    "Error: the tree has more records than a run can count (at least 2^62): lower branches (3 "
    "children a segment now) or startlength, or raise stoplength or minfactor";

std::vector<HostileRow> Rows() {
  std::vector<HostileRow> rows;
  // Beyond the Real48 range in any real field: the store's overflow report,
  // before any file.
  for (const char* key : {"startlength", "stoplength", "thickness", "maxfactor", "minfactor",
                          "maxangle", "minangle"}) {
    rows.push_back(
        {std::string(key) + "=1e39\r\n", 205, Report("Runtime error 205 at 0001:0050.")});
  }
  const std::vector<HostileRow> more = {
      // Huge.
      // Its trunk's end would be past the Real48 range, and before that its
      // least size passes the counts.
      {"startlength=1e38\r\n", 1, kBeyondCounts},
      {"stoplength=1e38\r\n", 1, "Error: startlength must be greater than stoplength"},
      {"thickness=1e38\r\n", 0, ""},
      {"thickness=-1e38\r\n", 0, ""},
      {"thickness=1e-38\r\n", 205, Report("Runtime error 205 at 0001:0050.")},  // its divisor
      {"maxfactor=1e38\r\n", 207, Report("Runtime error 207 at 0001:0060.")},   // factor steps
      {"minfactor=1e38\r\n", 1, "Error: maxfactor must be greater than minfactor"},
      {"maxangle=1e38\r\n", 207, Report("Runtime error 207 at 0001:0060.")},  // angle steps
      {"minangle=1e38\r\n", 1, "Error: maxangle must be greater than minangle"},
      // Tiny: stored as 0.
      {"startlength=1e-40\r\n", 1, "Error: startlength must be greater than stoplength"},
      {"thickness=1e-40\r\n", 1, "Error: thickness must not be 0"},
      {"maxfactor=1e-40\r\n", 1, "Error: maxfactor must be greater than minfactor"},
      {"minfactor=1e-40\r\n", 1, "Error: minfactor must be greater than 1.0"},
      {"maxangle=1e-40\r\n", 1, "Error: maxangle must be greater than minangle"},
      {"minangle=1e-40\r\n", 0, ""},
      // Angles of 1e30 degrees.
      {"maxangle=1e30\r\n", 207, Report("Runtime error 207 at 0001:0060.")},
      {"minangle=1e30\r\n", 1, "Error: maxangle must be greater than minangle"},
      {"minangle=-1e30\r\n", 0, ""},
      {"maxangle=-1e30\r\nminangle=-2e30\r\n", 207, Report("Runtime error 207 at 0001:0060.")},
      // The widest spread whose thousandths still fit 32 bits, drifting by
      // the whole half spread at every level of a chain 30000 levels deep:
      // the angles reach about 3e10 radians (2^35) and the tree completes.
      {"maxangle=123000000\r\nminangle=-1e30\r\nbranches=1\r\nminfactor=1.0000001\r\n"
       "maxfactor=1.0000002\r\nstartlength=1\r\nstoplength=0.997\r\n",
       0, ""},
      // 255 branches.
      {"branches=255\r\nstartlength=0.25\r\n", 0, ""},
      {"branches=255\r\nminangle=89\r\n", 1,
       "Error: maxangle is too close to minangle: a branch found no child angles more than "
       "minangle apart"},
      // Factors just above 1, and lengths that never reach a leaf: deeper than
      // any chain may be.
      {"minfactor=1.0000001\r\nmaxfactor=1.0000002\r\nbranches=255\r\n", 202,
       Report("Runtime error 202 at 0003:0010.")},
      {"stoplength=-1e38\r\n", 202, Report("Runtime error 202 at 0003:0010.")},
      {"startlength=-1\r\nstoplength=-2\r\n", 202, Report("Runtime error 202 at 0003:0010.")},
      {"startlength=-0.35\r\n", 1, "Error: startlength must be greater than stoplength"},
      // Trees that would never finish and whose least size passes the counts:
      // refused before any file, whatever disk they would go to.
      {"startlength=1e30\r\n", 1, kBeyondCounts},  // some 300 levels, three children each
      {"stoplength=1e-40\r\n", 1, kBeyondCounts},  // stored as 0: leaves once lengths underflow
      {"minfactor=1.01\r\nmaxfactor=1.02\r\n", 1, kBeyondCounts},  // some 250 levels
  };
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

// Each row on one thread and on several: the same ending, console and files.
TEST(HostileParameters, EveryRunEndsInBoundedTimeAndMemory) {
  // All runs at once, each in a directory of its own, against one deadline:
  // the table takes as long as its slowest row, and however many rows go
  // wrong, it fails within the deadline.
  ScratchDirectory scratch;
  const std::vector<HostileRow> rows = Rows();
  const char* const threadCounts[] = {"1", "4"};
  auto directoryOf = [&](size_t row, const char* threads) {
    return scratch.path() / (std::to_string(row) + "-" + threads);
  };
  std::vector<std::unique_ptr<Program>> programs;
  for (size_t i = 0; i < rows.size(); ++i) {
    for (const char* threads : threadCounts) {
      const fs::path directory = directoryOf(i, threads);
      fs::create_directory(directory);
      Launch launch = WithParameters(rows[i].lines, directory);
      launch.environment = {std::string(testing::kThreads) + "=" + threads};
      programs.push_back(std::make_unique<Program>(launch));
    }
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kDeadlineSeconds);
  size_t next = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const HostileRow& row = rows[i];
    SCOPED_TRACE(row.lines);
    std::vector<std::string> seen;
    for (const char* threads : threadCounts) {
      SCOPED_TRACE(threads);
      const std::chrono::duration<double> left = deadline - std::chrono::steady_clock::now();
      const Ended ended = programs[next++]->Wait(std::max(left.count(), 0.0));
      EXPECT_FALSE(ended.timedOut);
      EXPECT_FALSE(ended.processLeft);
      EXPECT_EQ(ended.exitCode, row.exitCode) << ended.out << ended.err;
      if (!testing::kSanitized) {
        EXPECT_LT(ended.maxRssKiB, kMemoryBoundKiB);
      }
      const fs::path directory = directoryOf(i, threads);
      if (row.exitCode == 0) {
        EXPECT_TRUE(ReadFile(directory / "treedefl.inc").ends_with(kSceneEnd));
      } else if (row.exitCode == 1) {
        EXPECT_TRUE(ended.err.ends_with("\n" + row.ending + "\n")) << ended.err;
      } else {
        EXPECT_EQ(ended.out, row.ending);
      }
      std::string outcome = std::to_string(ended.exitCode) + "\n" + ended.out + ended.err;
      for (const char* name : {"temp1.$$$", "temp2.$$$", "treedefl.inc"}) {
        outcome += Exists(directory / name) ? ReadFile(directory / name) : "absent";
      }
      seen.push_back(outcome);
    }
    EXPECT_TRUE(seen[0] == seen[1]) << "one thread and four end differently";
  }
}

// The size of the two part files together, as growth writes them.
uintmax_t PartFilesSize() {
  std::error_code ignored;
  return fs::file_size("temp1.$$$", ignored) + fs::file_size("temp2.$$$", ignored);
}

// Starts the growth of the tree and waits until records reach the disk.
void StartGrowing(Program& program) {
  ASSERT_TRUE(program.WaitForConsole(kPrompt));
  program.Keys("g");
  ASSERT_TRUE(Program::WaitFor([&] { return PartFilesSize() > 0 || !program.Running(); },
                               kDeadlineSeconds));
  ASSERT_GT(PartFilesSize(), 0u);
}

// Trees that would take longer than anyone waits, and yet may fit a disk at
// the least (trees that cannot are refused before they grow): their
// shortest descents, through the largest factor, are some 16 levels of two
// children, while most descents go far deeper.
const char* const kEndlessTrees[] = {
    "minfactor=1.001\r\nmaxfactor=4\r\nbranches=2\r\nstoplength=1e-10\r\n",
    "minfactor=1.001\r\nmaxfactor=2\r\nbranches=2\r\nstoplength=0.00001\r\n",
};

// branches=-1 is 255 children a segment: at least 2016031 records. In a
// folder too small for them the run stops before any file, and a disk that
// can take them hears of their size before the prompt.
TEST(HostileParameters, ATreeLargerThanItsDiskIsRefusedAndALargeOneIsSaidSo) {
  ScratchDirectory scratch;
  WriteFile("tree.ini", "branches=-1\r\n# end\r\n");
  // A 64 MB folder of its own, mounted where only this run sees it.
  const std::string command =
      "timeout -k 2 " + std::to_string(testing::kHangSeconds) +
      " unshare -rm sh -c 'mkdir small && mount -t tmpfs -o size=64m tmpfs small || exit 77; "
      "cp tree.ini small/ && cd small && SYLVAXIS_PREVIEW=none " SYLVAXIS_EXE
      " tree.ini </dev/null 2>../err >../out; echo $? >../code; ls -A >../left'";
  const int status = std::system(command.c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
    GTEST_SKIP() << "no small file system can be mounted here (unshare -rm, tmpfs)";
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run in a small folder hangs";
  EXPECT_EQ(ReadFile("code"), "1\n");
  EXPECT_EQ(ReadFile("out"), "");
  EXPECT_TRUE(ReadFile("err").ends_with(
      "Error: the tree cannot fit on the disk: it has at least 2016031 records, which need at "
      "least 859 MB where 67 MB are free: lower branches (255 children a segment now) or "
      "startlength, or raise stoplength or minfactor\n"))
      << ReadFile("err");
  EXPECT_EQ(ReadFile("left"), "tree.ini\n");

  Launch launch = WithParameters("branches=-1\r\n");
  launch.keysFromPipe = true;
  Program program(launch);
  ASSERT_TRUE(program.WaitForConsole(kPrompt)) << program.Console();
  program.Signal(SIGINT);
  const Ended ended = program.Wait();
  EXPECT_EQ(ended.exitCode, 255);
  EXPECT_NE(ended.err.find("sylvaxis: this tree has at least 2016031 records: at least 429 MB of "
                           "part files, and as much again for the scene; a second Ctrl-C stops "
                           "it at once\n" +
                           std::string(kPrompt) + "\n"),
            std::string::npos)
      << ended.err;
}

TEST(HostileParameters, ASecondCtrlCEndsAnEndlessTreeAtOnce) {
  for (const char* lines : kEndlessTrees) {
    SCOPED_TRACE(lines);
    ScratchDirectory scratch;
    Launch launch = WithParameters(lines);
    launch.keysFromPipe = true;
    Program program(launch);
    StartGrowing(program);
    // The first break is only marked: the tree goes on growing, and a line
    // says so at once.
    program.Signal(SIGINT);
    ASSERT_TRUE(Program::WaitFor([&] { return !program.SignalPending(SIGINT); }, kDeadlineSeconds));
    EXPECT_TRUE(program.WaitForConsole(kBreakNotice)) << "no word of the first Ctrl-C";
    const uintmax_t before = PartFilesSize();
    Program::WaitFor([&] { return PartFilesSize() > before || !program.Running(); },
                     kDeadlineSeconds);
    EXPECT_GT(PartFilesSize(), before);
    EXPECT_TRUE(program.Running());
    // The second ends the run, now.
    program.Signal(SIGINT);
    const Ended ended = program.Wait();
    EXPECT_FALSE(ended.timedOut);
    EXPECT_FALSE(ended.processLeft);
    EXPECT_EQ(ended.exitCode, 255);
    EXPECT_TRUE(ended.err.ends_with(std::string(kPrompt) + "\n" + kBreakNotice + "\n^C\n"))
        << ended.err;
    EXPECT_EQ(ended.out, "");
    EXPECT_FALSE(Exists("treedefl.inc"));
    EXPECT_TRUE(Exists("temp1.$$$") && Exists("temp2.$$$"));
  }
}

TEST(HostileParameters, SigtermAndSighupEndAnEndlessTree) {
  for (int number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(number);
    ScratchDirectory scratch;
    Launch launch = WithParameters(kEndlessTrees[0]);
    launch.keysFromPipe = true;
    Program program(launch);
    StartGrowing(program);
    program.Signal(number);
    const Ended ended = program.Wait();
    EXPECT_FALSE(ended.timedOut);
    EXPECT_FALSE(ended.processLeft);
    EXPECT_EQ(ended.signal, number);
    EXPECT_FALSE(Exists("treedefl.inc"));
  }
}

TEST(HostileParameters, AFirstCtrlCDuringGrowthActsAtTheFinalWait) {
  const std::string lines = "stoplength=0.01\r\n";
  std::string complete;
  {
    ScratchDirectory scratch;
    Program program(WithParameters(lines));
    ASSERT_EQ(program.Wait().exitCode, 0);
    complete = ReadFile("treedefl.inc");
  }
  ScratchDirectory scratch;
  Launch launch = WithParameters(lines);
  launch.keysFromPipe = true;
  Program program(launch);
  StartGrowing(program);
  program.Signal(SIGINT);  // while it grows, or at the final wait: the same end
  const Ended ended = program.Wait();
  EXPECT_EQ(ended.exitCode, 255);
  // The notice comes only where the break waited for the tree.
  EXPECT_TRUE(ended.err.ends_with(std::string(kPrompt) + "\n^C\n") ||
              ended.err.ends_with(std::string(kPrompt) + "\n" + kBreakNotice + "\n^C\n"))
      << ended.err;
  EXPECT_TRUE(ReadFile("treedefl.inc") == complete);
  EXPECT_FALSE(ended.processLeft);
}

}  // namespace
}  // namespace sylvaxis::faults
