/*
 * Holds the text of branch and leaf records to exact digits, lengths and shapes. The fixture
 * prepares one set of parameters, and BranchRecord and LeafRecord put their text into a string
 * that the tests use again from call to call. Some tests compare that text directly, while another
 * passes it through the scene's reader to show that writer and reader agree on where the points
 * stand.
 */
#include "scene/records.h"

#include <gtest/gtest.h>

#include <string>

#include "numbers/extended.h"
#include "params/tree_parameters.h"
#include "scene/scene_reader.h"

namespace sylvaxis {
namespace {

class Records : public ::testing::Test {
 protected:
  // The arithmetic mode is set before any number is computed, and the defaults must be in place
  // before DeriveQuantities works from them.
  void SetUp() override {
    SetArithmeticMode();
    SetDefaults(params);
    uint32_t randomSeed = 0;
    DeriveQuantities(params, randomSeed);
  }
  // Divides in extended precision and narrows once, to Real48. Quarters and eighths are held
  // exactly, but 1/10 is not and prints as 1.00000000000023E-0001.
  static Real48 Value(int64_t numerator, int64_t denominator) {
    return StoreReal48(ExtendedFromInt(numerator) / ExtendedFromInt(denominator));
  }
  TreeParameters params;
  std::string record;
};

TEST_F(Records, DefaultTrunk) {
  // The trunk's division factor comes from the first draw, 297 of 300.
  Real48 factor =
      StoreReal48(ExtendedFromInt(297) / ExtendedFromInt(1000) + LoadReal48(params.minfactor));
  BranchRecord(params, Real48{}, Real48{}, Real48{}, Real48{}, params.startlength, Real48{},
               params.startlength, factor, record);
  // The two radii show the factor at work: 0.05 / 1.597 is 0.0313087, where 1.597 is 0.297 from
  // the draw plus a minfactor of 1.3.
  EXPECT_EQ(record,
            "cone { < 0.00000000000000E+0000,  0.00000000000000E+0000,  0.00000000000000E+0000 >, "
            "4.99999999999870E-0002 <  0.00000000000000E+0000,  3.49999999999909E-0001,  "
            "0.00000000000000E+0000 >, 3.13087038196586E-0002 }");
  EXPECT_EQ(record.size(), kBranchRecordLength);
}

TEST_F(Records, NegativeNumbersTakeThePlaceOfTheBlank) {
  Real48 minus = Value(-1, 4);
  BranchRecord(params, minus, minus, minus, minus, minus, minus, Value(1, 2), Value(3, 2), record);
  // A number fills 23 characters, the first being a blank or a minus. The 34 compared here are 8
  // of opening text, the first number, a comma, a blank and the second number's minus. This fixed
  // width is why the record's length does not depend on signs.
  EXPECT_EQ(record.substr(0, 34), "cone { <-2.50000000000000E-0001, -");
  EXPECT_EQ(record.size(), kBranchRecordLength);
  LeafRecord(params, minus, Real48{}, Real48{}, Value(1, 50), minus, Real48{}, record);
  // The angle of -0.25 gives sin(-0.25) = -0.247404, and times 57.2958 degrees that is -14.1752.
  EXPECT_NE(record.find("rotate <-1.41752027001203E+0001,"), std::string::npos) << record;
  EXPECT_NE(record.find("translate <-2.50000000000000E-0001, "), std::string::npos) << record;
}

// The tools read a record's points back, through the scene's reader, as the
// writer put them, for a branch and for both kinds of leaf.
TEST_F(Records, TheReaderFindsThePointsTheWriterPuts) {
  // The six coordinates are all different and exact in binary, so a swapped axis or point shows up
  // and the expected digits end in plain zeros.
  BranchRecord(params, Value(1, 8), Value(-1, 4), Value(3, 8), Value(5, 8), Value(-3, 4),
               Value(7, 8), params.startlength, Value(3, 2), record);
  ASSERT_TRUE(scene::IsBranchRecord(record));
  const char* const base[3] = {"1.25000000000000E-0001", "-2.50000000000000E-0001",
                               "3.75000000000000E-0001"};
  const char* const cap[3] = {"6.25000000000000E-0001", "-7.50000000000000E-0001",
                              "8.75000000000000E-0001"};
  scene::RecordNumbers cone;
  scene::ParseCone(record, 1, &cone);
  // Eight numbers are a base point, its radius, a cap point and its radius; the count must hold
  // before the texts are indexed.
  ASSERT_EQ(cone.count, 8);
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_EQ(cone.text[scene::kConeBaseNumber + axis], base[axis]) << axis;
    EXPECT_EQ(cone.text[scene::kConeCapNumber + axis], cap[axis]) << axis;
  }
  EXPECT_EQ(scene::ParseCone(record, 1).cap[1], -0.75);
  for (const char* leafobject : {"sylvaxisleaf", "MyLeaf"}) {
    params.leafobject = leafobject;
    LeafRecord(params, Value(-1, 8), Value(1, 4), Value(3, 8), Value(1, 40), Real48{}, Real48{},
               record);
    ASSERT_TRUE(scene::IsLeafRecord(record)) << record;
    scene::RecordNumbers leaf;
    scene::ParseLeaf(record, 1, &leaf);
    ASSERT_GE(leaf.count, 3) << leafobject;
    // The position is the last triple in both kinds of leaf. Counting from the end is needed
    // because the sphere form has seven extra numbers in front.
    EXPECT_EQ(leaf.text[leaf.count - 3], "-1.25000000000000E-0001") << leafobject;
    EXPECT_EQ(leaf.text[leaf.count - 2], "2.50000000000000E-0001") << leafobject;
    EXPECT_EQ(leaf.text[leaf.count - 1], "3.75000000000000E-0001") << leafobject;
    EXPECT_EQ(scene::ParseLeaf(record, 1).translate[1], 0.25) << leafobject;
  }
}

TEST_F(Records, LeafShapes) {
  struct Case {
    const char* leafobject;
    std::string starts;
    size_t length;
  };
  // These strings have to outlive the table, which keeps only the pointers from c_str().
  const std::string fortySeven(47, 'n');
  const std::string long300(300, 'q');
  const Case cases[] = {
      {"sylvaxisleaf", "sphere { < 0, 1, 0 >, 1 scale < 1, 2, 0.5 >  scale ", 245},
      {"Sylvaxisleaf", "object{Sylvaxisleaf scale ", 208 + 12},
      {"sylvaxisleaf ", "object{sylvaxisleaf  scale ", 208 + 13},
      {"MyLeaf", "object{MyLeaf scale ", 208 + 6},
      {fortySeven.c_str(), "object{" + fortySeven + " scale ", 255},
      // Never cut: the record keeps its closing brace however long the name.
      {long300.c_str(), "object{" + long300 + " scale ", 208 + 300},
  };
  // From the scale's number to the closing brace both forms take 194 characters. The sphere's
  // opening adds 51, giving 245; "object{" and " scale " add 14, giving 208 plus the name. Only
  // the exact name sylvaxisleaf selects the sphere: a capital or a trailing blank gives the object
  // form.
  for (const Case& c : cases) {
    params.leafobject = c.leafobject;
    LeafRecord(params, Real48{}, Value(1, 10), Real48{}, Value(1, 40), Real48{}, Real48{}, record);
    EXPECT_EQ(record.substr(0, c.starts.size()), c.starts) << c.leafobject;
    EXPECT_EQ(record.size(), c.length) << c.leafobject;
    EXPECT_EQ(record.substr(record.size() - 4), " > }") << c.leafobject;
  }
}

TEST_F(Records, LeafPiecesFollowEachOtherWithoutBlanks) {
  // An upright leaf: direction (0, 1, 0), so the rotation is <0, 57.29..., 0>
  // (the stored product 1 times DegreesPerRadian, stored again).
  LeafRecord(params, Real48{}, Value(1, 10), Real48{}, Value(1, 40), Real48{}, Real48{}, record);
  // The missing blanks before "rotate" and "translate" are part of the format, and the double
  // blank after "scale" is a separator followed by the number's sign place.
  EXPECT_EQ(record,
            "sphere { < 0, 1, 0 >, 1 scale < 1, 2, 0.5 >  scale  7.14285714285877E-0003rotate < "
            "0.00000000000000E+0000,  5.72957795130787E+0001,  0.00000000000000E+0000 >translate "
            "< 0.00000000000000E+0000,  1.00000000000023E-0001,  0.00000000000000E+0000 > }");
}

}  // namespace
}  // namespace sylvaxis
