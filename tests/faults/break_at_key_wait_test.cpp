// Ctrl-C while the run sleeps at a key wait with no key to read, its keys
// from a pipe that stays open or from a terminal of its own: the wait wakes
// for the break, writes "^C", and the run ends with 255, leaving its files as
// they were at that wait. A wait that slept on through a pending break would
// never end, so every wait here is short.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cstring>
#include <string>

#include "faults/program_runner.h"
#include "support/test_support.h"

namespace sylvaxis::faults {
namespace {

constexpr const char* kSceneEnd = "// End of Tree File\r\n";

// The files of a complete run, which keys never change.
struct Files {
  std::string branch, leaf, scene;
};

Files CompleteFiles() {
  ScratchDirectory scratch;
  Program program(Launch{});
  EXPECT_EQ(program.Wait().exitCode, 0);
  return {ReadFile("temp1.$$$"), ReadFile("temp2.$$$"), ReadFile("treedefl.inc")};
}

bool SameSettings(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct BreakCase {
  const char* where;
  bool terminal;   // keys from a terminal (Ctrl-C typed), else a pipe (SIGINT sent)
  bool finalWait;  // at the final wait, else at the first
};

TEST(BreakAtKeyWait, EndsTheRunWithItsFilesAsTheyWere) {
  const Files complete = CompleteFiles();
  const BreakCase cases[] = {
      {"the first wait, keys from a pipe", false, false},
      {"the final wait, keys from a pipe", false, true},
      {"the first wait, keys from a terminal", true, false},
      {"the final wait, keys from a terminal", true, true},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.where);
    ScratchDirectory scratch;
    Launch launch;
    launch.keysFromPipe = !c.terminal;
    launch.keysFromTerminal = c.terminal;
    Program program(launch);
    struct termios before = {};
    if (c.terminal) before = program.TerminalSettings();
    ASSERT_TRUE(program.WaitForConsole(kPrompt)) << program.Console();
    ASSERT_TRUE(Program::WaitFor([&] { return program.Asleep(); }, kDeadlineSeconds));
    if (c.finalWait) {
      program.Keys("g");
      ASSERT_TRUE(Program::WaitFor(
          [&] { return ReadFile("treedefl.inc").ends_with(kSceneEnd) && program.Asleep(); },
          kDeadlineSeconds));
    }
    if (c.terminal) {
      program.Keys("\x03");  // the terminal turns it into SIGINT
    } else {
      program.Signal(SIGINT);
    }
    const Ended ended = program.Wait();
    ASSERT_FALSE(ended.timedOut) << "the wait slept through the break";
    EXPECT_FALSE(ended.processLeft);
    EXPECT_EQ(ended.exitCode, 255);
    // Without a preview, a person at a terminal is told of the final wait.
    const std::string said =
        c.terminal && c.finalWait ? "sylvaxis: the tree is complete; press a key to end\n" : "";
    EXPECT_TRUE(ended.err.ends_with(std::string(kPrompt) + "\n" + said + "^C\n")) << ended.err;
    EXPECT_EQ(ended.out, "");
    if (c.finalWait) {
      EXPECT_TRUE(ReadFile("temp1.$$$") == complete.branch);
      EXPECT_TRUE(ReadFile("temp2.$$$") == complete.leaf);
      EXPECT_TRUE(ReadFile("treedefl.inc") == complete.scene);
    } else {
      // Created, nothing grown into them yet, and no scene.
      for (const auto& [name, text] :
           {std::pair{"temp1.$$$", complete.branch}, std::pair{"temp2.$$$", complete.leaf}}) {
        ASSERT_TRUE(Exists(name)) << name;
        const std::string atWait = ReadFile(name);
        EXPECT_LT(atWait.size(), text.size()) << name;
        EXPECT_TRUE(text.starts_with(atWait)) << name;
      }
      EXPECT_FALSE(Exists("treedefl.inc"));
    }
    if (c.terminal) {
      EXPECT_TRUE(SameSettings(program.TerminalSettings(), before)) << "terminal not given back";
    }
  }
}

}  // namespace
}  // namespace sylvaxis::faults
