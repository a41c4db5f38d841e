/*
 * Builds small scenes in memory, hands them to ReadScene and compares what comes back: the
 * summary, the cone and leaf records, or the line and message of the SceneError. The text comes
 * from the shared scene layout with record lines put into it, so expected line numbers follow from
 * how many records a test passes. ReadText collects the records through the two handlers and lets
 * an error pass on to the test.
 */
#include "scene/scene_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scene_text.h"

namespace sylvaxis::scene {
namespace {

// A scene as the grower writes one, from its record lines.
std::string Scene(const std::vector<std::string>& cones, const std::vector<std::string>& leaves,
                  const std::string& name = "Tree1", const std::string& end = "\r\n") {
  // The textures keep their SceneParts defaults, which the first test expects back.
  return testing::SceneText(cones, leaves, {.name = name, .end = end});
}

const std::string kTrunk =
    "cone { < 0.00000000000000E+0000,  0.00000000000000E+0000,  0.00000000000000E+0000 >, "
    "4.99999999999870E-0002 <  0.00000000000000E+0000,  3.49999999999909E-0001,  "
    "0.00000000000000E+0000 >, 3.13087038196586E-0002 }";
// Closes the brace that a leaf's opening part leaves open, so it follows either "sphere {" or
// "object{". No blank stands before rotate or translate, so the number and the word touch there.
const std::string kTail =
    " scale  7.03207235516499E-0003rotate < 5.40839873049990E+0001, -5.39045911088033E+0000, "
    "-5.49195362611790E+0001 >translate <-2.33361090295148E-0002,  7.06791813562631E-0001, "
    "-3.45777266806635E-0001 > }";
// Built from kTail when the program starts, so it must stay below it: constants of one file are
// set up in order.
const std::string kBuiltIn = "sphere { < 0, 1, 0 >, 1 scale < 1, 2, 0.5 > " + kTail;

struct Read {
  SceneSummary scene;
  std::vector<ConeRecord> cones;
  std::vector<LeafRecord> leaves;
  // Strings of their own, filled while the handler runs, so they hold whatever the record's object
  // refers to later.
  std::vector<std::string> objects;
};

Read ReadText(const std::string& text) {
  // The stream reads straight from the string's storage, so the text must outlive it; opened for
  // reading, it never writes through the cast.
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  Read r;
  RecordHandlers handlers;
  handlers.branch = [&](const ConeRecord& c) { r.cones.push_back(c); };
  handlers.leaf = [&](const LeafRecord& l) {
    r.leaves.push_back(l);
    r.objects.emplace_back(l.object);
  };
  try {
    r.scene = ReadScene(file, handlers);
  } catch (...) {
    // Closes the stream on the failing path too, then passes the same exception on, since the
    // refusal tests need its line and message.
    std::fclose(file);
    throw;
  }
  std::fclose(file);
  return r;
}

TEST(SceneReader, ReadsTheRecordsAsTheGrowerWritesThem) {
  for (const std::string end : {"\r\n", "\n"}) {
    const Read r = ReadText(Scene({kTrunk, kTrunk}, {kBuiltIn}, "Tree1", end));
    EXPECT_EQ(r.scene.generator, "Sylvaxis V1.0");
    EXPECT_EQ(r.scene.name, "Tree1");
    EXPECT_EQ(r.scene.branchTexture, "pigment { color Brown }");
    EXPECT_EQ(r.scene.leafTexture, "pigment { color Green }");
    EXPECT_EQ(r.scene.branches, 2);
    EXPECT_EQ(r.scene.leaves, 1);
    // One generator line, two cones and one leaf with four layout lines around each group, and six
    // closing lines: 1 + 6 + 5 + 6 = 18, whichever line end is used.
    EXPECT_EQ(r.scene.lines, 18);
    ASSERT_EQ(r.cones.size(), 2u);
    EXPECT_EQ(r.cones[0].line, 4);
    EXPECT_EQ(r.cones[1].line, 5);
    EXPECT_EQ(r.cones[0].cap[1], 3.49999999999909E-0001);
    EXPECT_EQ(r.cones[0].baseRadius, 4.99999999999870E-0002);
    EXPECT_EQ(r.cones[0].capRadius, 3.13087038196586E-0002);
    ASSERT_EQ(r.leaves.size(), 1u);
    const LeafRecord& leaf = r.leaves[0];
    EXPECT_TRUE(leaf.builtIn);
    EXPECT_EQ(leaf.line, 10);
    EXPECT_EQ(leaf.centre[1], 1);
    EXPECT_EQ(leaf.shape[1], 2);
    EXPECT_EQ(leaf.shape[2], 0.5);
    EXPECT_EQ(leaf.scale, 7.03207235516499E-0003);
    EXPECT_EQ(leaf.rotate[2], -5.49195362611790E+0001);
    EXPECT_EQ(leaf.translate[0], -2.33361090295148E-0002);
  }
}

TEST(SceneReader, NamedLeavesKeepTheirObjectTextAndEmptyPartsRead) {
  // The object's text runs to the record's own scale, blanks included.
  const Read named = ReadText(Scene({}, {"object{BroadLeaf scale 2" + kTail}, ""));
  EXPECT_EQ(named.scene.name, "");
  EXPECT_EQ(named.scene.branches, 0);
  ASSERT_EQ(named.objects.size(), 1u);
  EXPECT_EQ(named.objects[0], "BroadLeaf scale 2");
  EXPECT_FALSE(named.leaves[0].builtIn);
  EXPECT_EQ(named.scene.leafObject, "BroadLeaf scale 2");
  // The record's own factor, not the 2 that belongs to the object's text.
  EXPECT_EQ(named.leaves[0].scale, 7.03207235516499E-0003);

  const Read bare = ReadText(Scene({}, {}));
  EXPECT_EQ(bare.scene.branches + bare.scene.leaves, 0);
  // With no records only the layout is left: 1 + 4 + 4 + 6 = 15.
  EXPECT_EQ(bare.scene.lines, 15);
}

TEST(SceneReader, RefusesWhatIsNotASceneAtItsLine) {
  const std::string good = Scene({kTrunk}, {kBuiltIn});
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    return text.replace(text.find(from), from.size(), to);
  };
  const struct {
    const char* name;
    std::string text;
    long long line;
    // A part of the expected message, looked for anywhere in what().
    const char* message;
  } cases[] = {
      {"empty", "", 0, "the file is empty"},
      {"another file", "#include \"colors.inc\"\r\n", 1, "not a Sylvaxis scene"},
      {"no union", replaced("union {", "union"), 3, "expected \"union {\""},
      {"cap radius missing", replaced(" 3.13087038196586E-0002 }", " }"), 4, "expected a number"},
      {"beyond single precision", replaced("4.99999999999870E-0002", "3.5E+0038"), 4,
       "number out of range"},
      {"infinite", replaced("4.99999999999870E-0002", "inf"), 4, "expected a number"},
      {"two scale factors", replaced(" scale  7.03207235516499E-0003", " scale <1, 2, 3>"), 9,
       "expected one scale factor"},
      {"a word after the record",
       replaced(" > }\r\npigment { color Green", " > } x\r\npigment { color Green"), 9,
       "expected the end of the line"},
      {"cut", good.substr(0, good.rfind(" object { Tree1Leaves }")), 14, "the scene ends early"},
      {"long line", replaced("pigment { color Brown }", std::string(5000, 'x')), 5, "line longer"},
      {"another tree's leaves", replaced("#declare Tree1Leaves =", "#declare OakLeaves ="), 7,
       "declared under another name"},
  };
  for (const auto& c : cases) {
    try {
      ReadText(c.text);
      // Records a failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": read";
    } catch (const SceneError& e) {
      EXPECT_EQ(e.line, c.line) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
  }

  // Every leaf is the first leaf's object.
  try {
    ReadText(Scene({}, {kBuiltIn, "object{BroadLeaf" + kTail}));
    ADD_FAILURE() << "mixed leaves read";
  } catch (const SceneError& e) {
    EXPECT_EQ(e.line, 9);
    EXPECT_STREQ(e.what(), "this leaf is \"BroadLeaf\", the first leaf was the built-in leaf");
  }
}

}  // namespace
}  // namespace sylvaxis::scene
