// The forest's pieces on their own: what tree k's parameter file holds, the
// plan's quoting, the CPU count, the placement and the reading of a scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "forest/forest_trees.h"
#include "forest/placement.h"
#include "forest/tree_definition.h"
#include "forest/tree_plan.h"
#include "support/test_support.h"

namespace sylvaxis::forest {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScratchDirectory;
using testing::WriteFile;

// The reader never applies a file's last line, and sees lines only where a
// CR ends them: everything from the last line on must go.
TEST(PrefixBeforeLastLine, KeepsEveryLineButTheLast) {
  const struct {
    const char* why;
    std::string bytes;
    std::string kept;
  } cases[] = {
      {"empty file", "", ""},
      {"one line without a line end", "branches=5", ""},
      {"one line with a line end", "branches=5\r\n", ""},
      {"last line without a line end", "a=1\r\nb=2", "a=1\r\n"},
      {"last line with a line end", "a=1\r\nb=2\r\n", "a=1\r\n"},
      {"a comment closes the file", "a=1\r\nb=2\r\n#\r\n", "a=1\r\nb=2\r\n"},
      {"an empty last line", "a=1\r\n\r\n", "a=1\r\n"},
      {"a lone CR ends a line", "a=1\rb=2\r", "a=1\r"},
      {"LF-only lines are one line", "a=1\nb=2\n#\n", ""},
      {"an LF inside a line", "a=1\nx\r\nb=2\r\n", "a=1\nx\r\n"},
      {"nothing after a character 26 is read",
       "a=1\r\nb=2\r\n\x1a"
       "c=3\r\n#\r\n",
       "a=1\r\n"},
      {"a character 26 in a line ends the file there", "a=1\r\nb=2\x1a\r\n#\r\n", "a=1\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrefixBeforeLastLine(c.bytes), c.kept) << c.why;
}

TEST(FileStem, IsTheLastComponentWithoutItsExtension) {
  EXPECT_EQ(FileStem("treedefl.inc"), "treedefl");
  EXPECT_EQ(FileStem("trees/oak.inc"), "oak");
  EXPECT_EQ(FileStem("a.b.inc"), "a.b");
  EXPECT_EQ(FileStem("oak"), "oak");
  EXPECT_EQ(FileStem(""), "");
  EXPECT_EQ(FileStem("trees/"), "");
}

TEST(TreeDefinition, ReplacesRandomNameAndFileLast) {
  const TreeDefinition definition{"startlength=0.2\r\n", 41, "Tree1", "treedefl"};
  EXPECT_EQ(TreeParameterBytes(definition, 3),
            "startlength=0.2\r\nrandom=43\r\nname=Tree1_3\r\nfile=treedefl_3.inc\r\n"
            "# The last line of a parameter file is never applied: this one keeps the lines "
            "above.\r\n");
  EXPECT_EQ(TreeSceneFile(definition, 3), "treedefl_3.inc");
  EXPECT_EQ(TreeParameterFile(definition, 12), "treedefl_12.ini");
  EXPECT_EQ(TreeMeshFile(definition, 12, "glb"), "treedefl_12.glb");
  EXPECT_EQ(TreeMeshFile(definition, 12, "inc"), "treedefl_12.mesh2.inc");  // not the scene's
  // The seed wraps at 32 bits, as the random stream does.
  const TreeDefinition last{"", 2147483647, "T", "t"};
  EXPECT_EQ(TreeRandom(last, 1), 2147483647);
  EXPECT_EQ(TreeRandom(last, 2), -2147483647 - 1);
}

TEST(TreeDefinition, RefusesNamesThatCannotBeWrittenOrIncluded) {
  const std::string longName(244, 'N');  // "name=" + it + "_10" is 252 characters
  EXPECT_EQ(CheckTreeNames({"", 1, longName, "t"}, 10), "");
  EXPECT_NE(CheckTreeNames({"", 1, longName + "NNNN", "t"}, 10), "");
  const std::string longStem(70, 's');  // "_1000.inc" makes 79
  EXPECT_EQ(CheckTreeNames({"", 1, "T", longStem}, 1000), "");
  EXPECT_NE(CheckTreeNames({"", 1, "T", longStem}, 10000), "");
  for (const char* stem : {"a\"b", "a\\b", "a\nb"}) {
    EXPECT_NE(CheckTreeNames({"", 1, "T", stem}, 1), "") << stem;
  }
}

// The plan's printf must give back every byte, whatever the shell.
TEST(Plan, PrintfFormatGivesBackEveryByte) {
  ScratchDirectory scratch;
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  bytes += "%s %% \\n '$(false)' \"`x`\"\r\n";
  for (const char* shell : {"sh", "bash"}) {
    const std::string command =
        std::string(shell) + " -c " + ShellQuoted("printf '" + PrintfFormat(bytes) + "' >out.bin");
    ASSERT_EQ(std::system(command.c_str()), 0) << shell;
    EXPECT_EQ(ReadFile("out.bin"), bytes) << shell;
  }
}

TEST(Placement, KeepsTheSpacingAndTheGroundAndRepeatsFromTheSeed) {
  const Ground ground{20000, 12000, 900};
  std::vector<Instance> placed, again;
  ASSERT_EQ(PlaceInstances(7, 5, 150, ground, placed), "");
  ASSERT_EQ(placed.size(), 150u);
  for (size_t i = 0; i < placed.size(); ++i) {
    EXPECT_EQ(placed[i].tree, static_cast<long>(i % 5 + 1));
    EXPECT_LE(std::abs(placed[i].x), ground.width / 2);
    EXPECT_LE(std::abs(placed[i].z), ground.depth / 2);
    EXPECT_GE(placed[i].scale, kScaleLow);
    EXPECT_LE(placed[i].scale, kScaleHigh);
    EXPECT_LT(placed[i].turn, 3600);
    for (size_t j = 0; j < i; ++j) {
      const int64_t dx = placed[i].x - placed[j].x, dz = placed[i].z - placed[j].z;
      EXPECT_GE(dx * dx + dz * dz, ground.spacing * ground.spacing) << i << " and " << j;
    }
  }
  ASSERT_EQ(PlaceInstances(7, 5, 150, ground, again), "");
  EXPECT_EQ(again.front().x, placed.front().x);
  EXPECT_EQ(again.back().z, placed.back().z);
  ASSERT_EQ(PlaceInstances(8, 5, 150, ground, again), "");
  EXPECT_NE(again.front().x, placed.front().x);
}

TEST(Placement, RefusesAGroundThatCannotHoldTheInstances) {
  std::vector<Instance> placed;
  // Far beyond any packing of the discs.
  EXPECT_NE(PlaceInstances(1, 1, 100, {1000, 1000, 1000}, placed).find("cannot hold 100 trees"),
            std::string::npos);
  // Within the packing bound, but beyond what random placement reaches.
  EXPECT_NE(PlaceInstances(1, 1, 100, {9000, 9000, 1000}, placed).find("placed"),
            std::string::npos);
  // The default ground holds any count.
  const Ground ground = DefaultGround(10000, 300, 0, 0, 0);
  EXPECT_EQ(ground.spacing, 300);
  EXPECT_EQ(ground.width, 2 * 300 * 100);
  EXPECT_EQ(PlaceInstances(1, 7, 10000, ground, placed), "");
}

TEST(Placement, NumbersAreWrittenExactly) {
  EXPECT_EQ(Thousandths(-12345), "-12.345");
  EXPECT_EQ(Thousandths(5), "0.005");
  EXPECT_EQ(Thousandths(-5), "-0.005");
  EXPECT_EQ(Thousandths(1000), "1.000");
  EXPECT_EQ(Tenths(3599), "359.9");
  EXPECT_EQ(Tenths(0), "0.0");
}

TEST(SummariseScene, CountsTheRecordsAndBoundsTheDefaultTree) {
  const std::string scene = ReadFile(testing::GoldenPath("treedefl.inc"));
  SceneSummary summary;
  ASSERT_TRUE(SummariseScene(scene, summary));
  EXPECT_EQ(summary.branches, 271);
  EXPECT_EQ(summary.leaves, 276);
  // The trunk starts at the origin and nothing of the default tree hangs
  // below it.
  EXPECT_EQ(summary.low[1], "0.00000000000000E+0000");
  EXPECT_GT(std::stod(summary.high[1]), 0.5);
  EXPECT_LT(std::stod(summary.low[0]), 0);
  EXPECT_GT(std::stod(summary.high[0]), 0);
  EXPECT_GT(summary.crownRadius, 100);
  EXPECT_EQ(summary.top, std::llround(std::stod(summary.high[1]) * 1000));
  EXPECT_FALSE(SummariseScene("not a scene\r\n", summary));
}

}  // namespace
}  // namespace sylvaxis::forest
