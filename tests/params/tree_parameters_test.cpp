/*
 * Pins down the default parameter record, the quantities derived from it and the order in which a
 * bad record is rejected. The fixture fills a fresh record with defaults, and a test then reads
 * it, derives from it or spoils some fields. FirstFailedCheck only reports, giving a message or
 * null, while CheckParameters turns the same failure into a fault. Derivation rewrites fields of
 * the record, so the checks belong before it.
 */
#include "params/tree_parameters.h"

#include <gtest/gtest.h>

#include <functional>

#include "numbers/extended.h"
#include "numbers/format_real.h"
#include "numbers/random.h"
#include "support/fault_support.h"
#include "support/stored_value.h"

namespace sylvaxis {
namespace {

using Bytes = std::array<uint8_t, 6>;

using testing::Value;

// GoogleTest builds a new fixture for each test, so angles converted in one test never reach
// another.
class Parameters : public ::testing::Test {
 protected:
  void SetUp() override {
    SetArithmeticMode();
    SetDefaults(params);
  }
  TreeParameters params;
};

TEST_F(Parameters, DefaultsAreTheNearestReal48s) {
  EXPECT_EQ(Real48Bytes(params.startlength), (Bytes{0x7F, 0x33, 0x33, 0x33, 0x33, 0x33}));
  EXPECT_EQ(Real48Bytes(params.stoplength), (Bytes{0x7B, 0x29, 0x5C, 0x8F, 0xC2, 0x75}));
  EXPECT_EQ(Real48Bytes(params.maxfactor), (Bytes{0x81, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}));
  EXPECT_EQ(Real48Bytes(params.minfactor), (Bytes{0x81, 0x66, 0x66, 0x66, 0x66, 0x26}));
  EXPECT_EQ(Real48Bytes(params.thickness), (Bytes{0x81, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Real48Bytes(params.maxangle), (Bytes{0x87, 0, 0, 0, 0, 0x34}));
  EXPECT_EQ(Real48Bytes(params.minangle), (Bytes{0x86, 0, 0, 0, 0, 0x20}));
  EXPECT_EQ(params.file, "treedefl.inc");
  EXPECT_EQ(params.name, "Tree1");
  EXPECT_EQ(params.random, 301275);
  EXPECT_EQ(params.branches, 3);
  EXPECT_EQ(params.leafobject, "sylvaxisleaf");
  EXPECT_EQ(params.branchtexture, "pigment { color Brown }");
  EXPECT_EQ(params.leaftexture, "pigment { color Green }");
}

// The angles are overwritten in place, degrees becoming radians: 90 becomes 1.5708 and 40 becomes
// 0.6981. A second call on the same record would start from radians. halfSpread is half of
// maxangle, not half the gap between the angles.
TEST_F(Parameters, DerivedQuantitiesOfTheDefaults) {
  EXPECT_EQ(FirstFailedCheck(params), nullptr);
  uint32_t randomSeed = 0;
  DeriveQuantities(params, randomSeed);
  EXPECT_EQ(FormatReal(LoadReal48(params.maxangle)), " 1.57079632679415E+0000");
  EXPECT_EQ(FormatReal(LoadReal48(params.minangle)), " 6.98131700797603E-0001");
  EXPECT_EQ(FormatReal(LoadReal48(params.halfSpread)).substr(0, 12), " 7.853981633");
  // Steps are thousandths: 1.5708 radians give 1571, and 1.6 - 1.3 gives 300.
  EXPECT_EQ(params.angleSteps, 1571);
  EXPECT_EQ(params.factorSteps, 300);
  EXPECT_TRUE(LoadReal48(RadiusDivisor(params)) == ExtendedFromInt(7));
  EXPECT_EQ(FormatReal(LoadReal48(params.viewScaleX)).substr(0, 12), " 5.714285714");
  EXPECT_TRUE(LoadReal48(params.viewScaleX) == LoadReal48(params.viewScaleY));
  EXPECT_EQ(randomSeed, 301275u);
}

TEST_F(Parameters, ANegativeSeedIsItsTwosComplementPattern) {
  params.random = -1;
  uint32_t randomSeed = 0;
  DeriveQuantities(params, randomSeed);
  EXPECT_EQ(randomSeed, 4294967295u);
}

TEST_F(Parameters, ChecksInOrder) {
  struct Case {
    const char* why;
    std::function<void(TreeParameters&)> change;
    // Null means that the changed record must pass every check.
    const char* message;
  };
  const Case cases[] = {
      {"equal lengths", [](TreeParameters& p) { p.stoplength = p.startlength; },
       "startlength must be greater than stoplength"},
      {"equal factors", [](TreeParameters& p) { p.minfactor = p.maxfactor; },
       "maxfactor must be greater than minfactor"},
      {"maxfactor 1 with a lower minfactor",
       [](TreeParameters& p) {
         p.maxfactor = Value(1);
         // The default minfactor of 1.3 would trip the earlier maxfactor against minfactor check,
         // so it has to drop below 1 as well.
         p.minfactor = Value(1, 2);
       },
       "maxfactor must be greater than 1.0"},
      {"minfactor 1",
       [](TreeParameters& p) {
         p.minfactor = Value(1);
         p.maxfactor = Value(3, 2);
       },
       "minfactor must be greater than 1.0"},
      {"no branches", [](TreeParameters& p) { p.branches = 0; }, "branches must be at least 1"},
      {"equal angles", [](TreeParameters& p) { p.minangle = p.maxangle; },
       "maxangle must be greater than minangle"},
      {"the lengths are checked before the factors",
       [](TreeParameters& p) {
         p.stoplength = p.startlength;
         p.minfactor = p.maxfactor;
       },
       "startlength must be greater than stoplength"},
      {"only the first failure counts",
       [](TreeParameters& p) {
         // Both fields are bad, and the factor message wins because the branch count is checked
         // later.
         p.branches = 0;
         p.minfactor = p.maxfactor;
       },
       "maxfactor must be greater than minfactor"},
      {"negative stoplength passes", [](TreeParameters& p) { p.stoplength = Value(-1); }, nullptr},
      {"zero startlength would divide by zero",
       [](TreeParameters& p) {
         // With the default stoplength of 0.03, a zero startlength would already fail the length
         // comparison and never reach the zero check.
         p.stoplength = Value(-1);
         p.startlength = Value(0);
       },
       "startlength must not be 0"},
      {"zero thickness would divide by zero", [](TreeParameters& p) { p.thickness = Value(0); },
       "thickness must not be 0"},
  };
  for (const Case& c : cases) {
    // Undoes the previous case's change, so that failures don't pile up.
    SetDefaults(params);
    c.change(params);
    const char* failed = FirstFailedCheck(params);
    if (c.message == nullptr) {
      EXPECT_EQ(failed, nullptr) << c.why;
    } else {
      ASSERT_NE(failed, nullptr) << c.why;
      EXPECT_STREQ(failed, c.message) << c.why;
    }
  }
}

// The fault carries the check's own text behind an "Error: " prefix.
TEST_F(Parameters, AFailedCheckEndsTheRunWithItsMessage) {
  params.branches = 0;
  EXPECT_EQ(testing::FaultMessageOf([&] { CheckParameters(params); }),
            "Error: branches must be at least 1");
}

}  // namespace
}  // namespace sylvaxis
