// Two runs in one folder share the part files' fixed names. The second waits
// for the first, says so, and both scenes are the trees grown alone.
#include <gtest/gtest.h>

#include <string>

#include "faults/program_runner.h"

namespace sylvaxis::faults {
namespace {

constexpr const char* kWaitingLine =
    "sylvaxis: another run is using temp1.$$$ and temp2.$$$ in this folder; waiting for it to "
    "end\n";

// About 14,000 segments each: long enough that two runs overlap.
std::string Tree(const char* scene, int seed) {
  return std::string("file=") + scene + "\r\nstoplength=0.012\r\nrandom=" + std::to_string(seed) +
         "\r\n# end\r\n";
}

// The scene of the tree grown alone, in a folder of its own.
std::string GrownAlone(const char* scene, int seed) {
  ScratchDirectory alone;
  WriteFile("tree.ini", Tree(scene, seed));
  Launch launch;
  launch.arguments = {"tree.ini"};
  Program program(launch);
  EXPECT_EQ(program.Wait().exitCode, 0);
  return ReadFile(scene);
}

TEST(SharedFolder, ASecondRunWaitsForTheFirstAndBothScenesAreWhole) {
  const std::string a = GrownAlone("a.inc", 1);
  const std::string b = GrownAlone("b.inc", 2);
  ScratchDirectory scratch;
  WriteFile("a.ini", Tree("a.inc", 1));
  WriteFile("b.ini", Tree("b.inc", 2));
  {
    // Started at once, both unattended.
    Launch first, second;
    first.arguments = {"a.ini"};
    second.arguments = {"b.ini"};
    Program one(first), two(second);
    const Ended endedOne = one.Wait(), endedTwo = two.Wait();
    EXPECT_EQ(endedOne.exitCode, 0) << endedOne.err;
    EXPECT_EQ(endedTwo.exitCode, 0) << endedTwo.err;
    EXPECT_EQ(ReadFile("a.inc"), a);
    EXPECT_EQ(ReadFile("b.inc"), b);
  }
  {
    // The first holds the folder at its prompt: the second says it waits,
    // and has changed no file when the first goes on.
    Launch first, second;
    first.arguments = {"a.ini"};
    first.keysFromPipe = true;
    second.arguments = {"b.ini"};
    Program one(first);
    ASSERT_TRUE(one.WaitForConsole(kPrompt)) << one.Console();
    const std::string branchPart = ReadFile("temp1.$$$");
    Program two(second);
    ASSERT_TRUE(two.WaitForConsole(kWaitingLine)) << two.Console();
    EXPECT_EQ(ReadFile("temp1.$$$"), branchPart);
    EXPECT_EQ(two.Console().find(kPrompt), std::string::npos);
    one.Keys("kk");
    one.CloseKeys();
    EXPECT_EQ(one.Wait().exitCode, 0);
    const Ended endedTwo = two.Wait();
    EXPECT_EQ(endedTwo.exitCode, 0) << endedTwo.err;
    EXPECT_EQ(ReadFile("a.inc"), a);
    EXPECT_EQ(ReadFile("b.inc"), b);
  }
}

TEST(SharedFolder, ABreakWhileWaitingForTheFolderEndsTheRun) {
  ScratchDirectory scratch;
  WriteFile("a.ini", Tree("a.inc", 1));
  Launch first;
  first.arguments = {"a.ini"};
  first.keysFromPipe = true;
  Program one(first);
  ASSERT_TRUE(one.WaitForConsole(kPrompt)) << one.Console();
  Launch second;
  Program two(second);
  ASSERT_TRUE(two.WaitForConsole(kWaitingLine)) << two.Console();
  two.Signal(SIGINT);
  const Ended ended = two.Wait();
  EXPECT_EQ(ended.exitCode, 255);
  EXPECT_TRUE(ended.err.ends_with(std::string(kWaitingLine) + "^C\n")) << ended.err;
  EXPECT_FALSE(Exists("treedefl.inc"));
}

}  // namespace
}  // namespace sylvaxis::faults
