// The forest's pieces on their own: what tree k's parameter file holds, the
// record of the forest planned, the plan's quoting, the CPU count, the
// placement and the reading of a scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "forest/forest_trees.h"
#include "forest/placement.h"
#include "forest/planned_forest.h"
#include "forest/tree_definition.h"
#include "forest/tree_plan.h"
#include "mesh/glb_container.h"
#include "support/test_support.h"

namespace sylvaxis::forest {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScratchDirectory;
using testing::WriteFile;

// What a refusal says, or "" for none.
std::string Said(const Refusal& refusal) {
  return refusal ? LineOf(*refusal) : "";
}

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
  EXPECT_EQ(Said(CheckTreeNames({"", 1, longName, "t"}, 10)), "");
  EXPECT_NE(Said(CheckTreeNames({"", 1, longName + "NNNN", "t"}, 10)), "");
  // sylvaxis uses the whole file name: only the line limits it.
  const std::string longStem(241, 's');  // "file=" + it + "_1000.inc" is 255 characters
  EXPECT_EQ(Said(CheckTreeNames({"", 1, "T", longStem}, 1000)), "");
  EXPECT_NE(Said(CheckTreeNames({"", 1, "T", longStem}, 10000)), "");
  for (const char* stem : {"a\"b", "a\\b", "a\nb"}) {
    EXPECT_NE(Said(CheckTreeNames({"", 1, "T", stem}, 1)), "") << stem;
  }
}

// The record gives back the definition whatever bytes the parameter file
// and the name hold, and takes no text but its own: a record cut short or
// edited into another spelling is no record.
TEST(PlannedForest, GivesBackTheForestAndTakesNoOtherText) {
  std::string prefix = "startlength=0.2\r\n# a\nb\r";
  for (int c = 0; c < 256; ++c) prefix += static_cast<char>(c);
  prefix += "\r\n";
  const PlannedForest planned{{prefix, -2147483647 - 1, "Oak\nx", "oak"},
                              1000,
                              "glb",
                              {"--lod", "--leaf-texture=/a b/leaf=1.png"}};
  const std::string text = PlannedForestText(planned);
  PlannedForest read;
  ASSERT_TRUE(ParsePlannedForest(text, read));
  EXPECT_EQ(read.definition.prefix, prefix);
  EXPECT_EQ(read.definition.seed, -2147483647 - 1);
  EXPECT_EQ(read.definition.baseName, "Oak\nx");
  EXPECT_EQ(read.definition.stem, "oak");
  EXPECT_EQ(read.count, 1000);
  EXPECT_EQ(read.meshFormat, "glb");
  EXPECT_EQ(read.meshOptions, planned.meshOptions);
  // Every format a forest's trees may be converted to is read back, and no
  // other.
  for (const char* mesh : {"", "obj", "inc"}) {
    ASSERT_TRUE(ParsePlannedForest(PlannedForestText({{"", 1, "T", "t"}, 1, mesh, {}}), read))
        << mesh;
    EXPECT_EQ(read.meshFormat, mesh);
    EXPECT_TRUE(read.meshOptions.empty());
  }

  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string edited = text;
    return edited.replace(edited.find(from), from.size(), to);
  };
  const struct {
    const char* why;
    std::string text;
  } refused[] = {
      {"empty", ""},
      {"cut short by a byte", text.substr(0, text.size() - 1)},
      {"a byte more", text + "x"},
      {"no first line", text.substr(text.find("\r\n") + 2)},
      {"a count with a leading zero", replaced("trees=1000", "trees=01000")},
      {"no trees", replaced("trees=1000", "trees=0")},
      {"more trees than a forest holds", replaced("trees=1000", "trees=1000001")},
      {"a seed beyond 32 bits", replaced("seed=-2147483648", "seed=-2147483649")},
      {"an unknown mesh", replaced("mesh=glb", "mesh=stl")},
      {"a mesh a forest does not write", replaced("mesh=glb", "mesh=gltf")},
      {"the fields in another order",
       replaced("name=Oak\nx\r\nstem=oak", "stem=oak\r\nname=Oak\nx")},
      {"LF line ends", replaced("trees=1000\r\n", "trees=1000\n")},
  };
  for (const auto& c : refused) EXPECT_FALSE(ParsePlannedForest(c.text, read)) << c.why;
}

// The trees a refusal names, every one, in runs.
TEST(NumberList, NamesEveryTreeInRuns) {
  std::vector<long> cancelled = {3, 7, 8, 9};
  for (long k = 466; k <= 1000; ++k) cancelled.push_back(k);
  std::vector<long> scattered;
  for (long k = 1; k <= 49; k += 2) scattered.push_back(k);
  const struct {
    std::vector<long> numbers;
    std::string list;
  } cases[] = {
      {{5}, "5"},
      {{4, 5}, "4, 5"},
      {{1, 2, 3}, "1 to 3"},
      {{2, 9}, "2 and 9"},
      {cancelled, "3, 7 to 9 and 466 to 1000"},
      {scattered,
       "1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35, 37, 39 and 5 more"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberList(c.numbers), c.list);
}

// The plan's printf must give back every byte, whatever the shell, also
// where the bytes start with "-", as an option of printf would.
TEST(Plan, PrintfFormatGivesBackEveryByte) {
  ScratchDirectory scratch;
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  bytes += "%s %% \\n '$(false)' \"`x`\"\r\n";
  // An escaped byte before a digit: the escape must be whole (three octal
  // digits), or the digit joins it ("\11" + "1" read as "\111", an I).
  for (int c : {9, 1, 27, 200}) bytes += std::string(1, static_cast<char>(c)) + "1" + "7";
  for (const std::string& text :
       {bytes, std::string("--leaf-texture=/data/Bl\xc3\xa4tter.png"), "-" + bytes}) {
    for (const char* shell : {"sh", "bash"}) {
      const std::string command =
          std::string(shell) + " -c " + ShellQuoted("printf '" + PrintfFormat(text) + "' >out.bin");
      ASSERT_EQ(std::system(command.c_str()), 0) << shell << ": " << PrintfFormat(text);
      EXPECT_EQ(ReadFile("out.bin"), text) << shell;
    }
  }
}

TEST(Placement, KeepsTheSpacingAndTheGroundAndRepeatsFromTheSeed) {
  const Ground ground{20000, 12000, 900};
  std::vector<Instance> placed, again;
  ASSERT_EQ(Said(PlaceInstances(7, 5, 150, ground, placed)), "");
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
  ASSERT_EQ(Said(PlaceInstances(7, 5, 150, ground, again)), "");
  EXPECT_EQ(again.front().x, placed.front().x);
  EXPECT_EQ(again.back().z, placed.back().z);
  ASSERT_EQ(Said(PlaceInstances(8, 5, 150, ground, again)), "");
  EXPECT_NE(again.front().x, placed.front().x);
}

// The seed is the parameter file's random, a 32-bit pattern: the draws are
// seeded with that pattern as an unsigned number, so seed -1 places as seed
// 4294967295 does on every machine (the positions below), not as a 64-bit
// sign extension of it would.
TEST(Placement, ANegativeSeedPlacesAsItsBitPattern) {
  const Ground ground{20000, 12000, 900};
  std::vector<Instance> placed;
  ASSERT_EQ(Said(PlaceInstances(-1, 5, 3, ground, placed)), "");
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0].x, -2369);
  EXPECT_EQ(placed[0].z, 2496);
  EXPECT_EQ(placed[0].turn, 1355);
  EXPECT_EQ(placed[2].x, -6462);
  EXPECT_EQ(placed[2].z, -835);
}

TEST(Placement, RefusesAGroundThatCannotHoldTheInstances) {
  std::vector<Instance> placed;
  // Far beyond any packing of the discs.
  EXPECT_NE(
      Said(PlaceInstances(1, 1, 100, {1000, 1000, 1000}, placed)).find("cannot hold 100 trees"),
      std::string::npos);
  // Within the packing bound, but beyond what random placement reaches.
  EXPECT_NE(Said(PlaceInstances(1, 1, 100, {9000, 9000, 1000}, placed)).find("placed"),
            std::string::npos);
  // The default ground holds any count.
  const Ground ground = DefaultGround({10000, 0, 0, 0, false}, 7, 300);
  EXPECT_EQ(ground.spacing, 300);
  EXPECT_EQ(ground.width, 2 * 300 * 100);
  EXPECT_EQ(Said(PlaceInstances(1, 7, 10000, ground, placed)), "");
}

TEST(Placement, NumbersAreWrittenExactly) {
  EXPECT_EQ(ThousandthsText(-12345), "-12.345");
  EXPECT_EQ(ThousandthsText(5), "0.005");
  EXPECT_EQ(ThousandthsText(-5), "-0.005");
  EXPECT_EQ(ThousandthsText(1000), "1.000");
  EXPECT_EQ(TenthsText(3599), "359.9");
  EXPECT_EQ(TenthsText(0), "0.0");
}

TEST(SummariseScene, CountsTheRecordsAndBoundsTheDefaultTree) {
  const std::string scene = ReadFile(testing::GoldenPath("treedefl.inc"));
  SceneExtent summary;
  ASSERT_TRUE(SceneOfTree(scene, "Tree1", summary));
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
  EXPECT_FALSE(SceneOfTree("not a scene\r\n", "Tree1", summary));
}

// A .glb from its JSON document and binary chunk, its header's length off
// by `lengthOff`.
std::string Glb(std::string document, const std::string& binary, int lengthOff = 0) {
  mesh::glb::PadJson(document);
  std::string glb = mesh::glb::GlbHead(document, binary.size()) + binary;
  const auto length = static_cast<uint32_t>(glb.size() + static_cast<size_t>(lengthOff));
  std::string word;
  mesh::glb::PutWord(word, length);
  return glb.replace(8, 4, word);
}

// A mesh is whole only as its reader would take it; a cut or a wrong one is
// made again.
TEST(MeshFileComplete, TakesOnlyAWholeMeshAsItsReaderWould) {
  ScratchDirectory scratch;
  const std::string model = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":8}]})";
  const std::string obj =
      "# Sylvaxis tree Oak from oak.inc, by sylvaxis-mesh: 1 branch "
      "records, 0 leaf records\nmtllib t.mtl\nv 0 0 0\nf 1 1 1\n";
  const struct {
    const char* why;
    std::string format;
    std::string bytes;
    bool mtl;
    bool whole;
  } cases[] = {
      {"a whole .glb", "glb", Glb(model, std::string(8, 'b')), false, true},
      {"a .glb without a buffer", "glb", Glb(R"({"asset":{"version":"2.0"}})", ""), false, true},
      {"a .glb cut short", "glb", Glb(model, std::string(8, 'b')).substr(0, 40), false, false},
      {"a length that is not the file's", "glb", Glb(model, std::string(8, 'b'), 4), false, false},
      {"a buffer longer than its chunk", "glb", Glb(model, std::string(4, 'b')), false, false},
      {"a document that is not glTF 2.0", "glb", Glb(R"({"asset":{"version":"1.0"}})", ""), false,
       false},
      {"a document that is not JSON", "glb", Glb("{\"asset\":", ""), false, false},
      {"a whole .obj", "obj", obj, true, true},
      {"an .obj without its .mtl", "obj", obj, false, false},
      {"an .obj cut in a line", "obj", obj.substr(0, obj.size() - 3), true, false},
      {"an .obj cut after a vertex", "obj", obj.substr(0, obj.find("f 1")), true, false},
      {"an .obj of another program", "obj", "# other\nmtllib t.mtl\nf 1 1 1\n", true, false},
  };
  for (const auto& c : cases) {
    fs::remove("t.mtl");
    if (c.mtl) WriteFile("t.mtl", "newmtl x\n");
    WriteFile("t." + c.format, c.bytes);
    EXPECT_EQ(MeshFileComplete("t." + c.format, c.format), c.whole) << c.why;
  }
}

// A .glb is the tree's mesh only when sylvaxis-mesh made it with exactly the
// forest's options, in their order.
TEST(MeshFileComplete, TakesAGlbMadeWithTheForestsOptionsOnly) {
  ScratchDirectory scratch;
  const auto made = [](const std::string& options) {
    return Glb(R"({"asset":{"version":"2.0","extras":{"source":"t.inc")" + options + "}}}", "");
  };
  const std::vector<std::string> lod = {"--lod", "--leaf=card"};
  const struct {
    const char* why;
    std::string bytes;
    std::vector<std::string> options;
    bool whole;
  } cases[] = {
      {"no options, none asked", made(""), {}, true},
      {"no options, some asked", made(""), lod, false},
      {"the options asked", made(R"(,"options":["--lod","--leaf=card"])"), lod, true},
      {"the options in another order", made(R"(,"options":["--leaf=card","--lod"])"), lod, false},
      {"one option fewer", made(R"(,"options":["--lod"])"), lod, false},
      {"options where none is asked", made(R"(,"options":["--lod"])"), {}, false},
      // sylvaxis-mesh writes an option that is not UTF-8 as Latin-1's characters.
      {"an option in Latin-1",
       made(R"(,"options":["--colors=farb\u00e4.inc"])"),
       {"--colors=farb\xe4.inc"},
       true},
  };
  for (const auto& c : cases) {
    WriteFile("t.glb", c.bytes);
    EXPECT_EQ(MeshFileComplete("t.glb", "glb", c.options), c.whole) << c.why;
  }
}

}  // namespace
}  // namespace sylvaxis::forest
