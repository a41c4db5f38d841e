#include "growth/grow_branch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "numbers/extended.h"
#include "numbers/format_real.h"
#include "numbers/random.h"
#include "params/angle_spread.h"
#include "scene/part_files.h"
#include "support/fault_support.h"
#include "support/stored_value.h"
#include "support/test_support.h"

namespace sylvaxis {
namespace {

using testing::ReadFile;
using testing::ScratchDirectory;

using testing::Value;

// The state of the stream after `draws` steps from `seed`.
uint32_t StateAfter(uint32_t seed, long long draws) {
  uint32_t state = seed;
  for (long long i = 0; i < draws; ++i) RandomBelow(state, 0);
  return state;
}

class Growth : public ::testing::Test {
 protected:
  void SetUp() override {
    SetArithmeticMode();
    SetDefaults(params);
  }
  testing::HangWatchdog watchdog{"the grower"};
  // Grows the tree of `params` into the part files and returns the counts.
  RecordCounts Grow() {
    DeriveQuantities(params, context->RandomSeed);
    OpenPartFiles(context->parts, context->console, params);
    GrowBranch(*context, params, Real48{}, Real48{}, Real48{}, params.startlength, Real48{},
               Real48{}, params.branches);
    ClosePartFiles(context->parts, params);
    return context->parts.counts;
  }
  // Division factors that never vary: one factor step, so every draw is 0.
  void FixedFactor(int64_t numerator, int64_t denominator) {
    params.minfactor = Value(numerator, denominator);
    params.maxfactor =
        StoreReal48(LoadReal48(params.minfactor) + ExtendedFromInt(1) / ExtendedFromInt(1000));
  }
  ScratchDirectory scratch;
  TreeParameters params;
  const std::unique_ptr<RunContext> context = std::make_unique<RunContext>();
};

TEST_F(Growth, DefaultTreeStartsWithTheTrunkAndItsFirstChild) {
  RecordCounts counts = Grow();
  std::string branches = ReadFile(BranchPartFile);
  EXPECT_EQ(branches.substr(0, 33), "#declare Tree1Branches =\r\nunion {");
  EXPECT_NE(branches.find("3.13087038196586E-0002 }\r\n"), std::string::npos);
  // One line per record between the two header and two footer lines.
  auto lines = [](const std::string& text) {
    return static_cast<long long>(std::count(text.begin(), text.end(), '\n'));
  };
  EXPECT_EQ(lines(branches), counts.branches + 4);
  EXPECT_EQ(lines(ReadFile(LeafPartFile)), counts.leaves + 4);
  EXPECT_EQ(ReadFile(BranchPartFile), ReadFile(testing::GoldenPath(BranchPartFile)));
  EXPECT_EQ(ReadFile(LeafPartFile), ReadFile(testing::GoldenPath(LeafPartFile)));
}

TEST_F(Growth, TheSameParametersGiveTheSameFiles) {
  Grow();
  std::string first = ReadFile(BranchPartFile) + ReadFile(LeafPartFile);
  SetDefaults(params);
  Grow();
  EXPECT_EQ(ReadFile(BranchPartFile) + ReadFile(LeafPartFile), first);
}

TEST_F(Growth, ASingleChainDrawsOnceForEachFactorAndTwiceForEachChild) {
  params.branches = 1;
  RecordCounts counts = Grow();
  EXPECT_EQ(counts.leaves, 1);
  // Every segment draws its factor, the leaf too; every branch draws one pair
  // for its only child, and no retries happen.
  long long segments = counts.branches + counts.leaves;
  EXPECT_EQ(context->RandomSeed, StateAfter(301275, segments + 2 * counts.branches));
}

struct CapCase {
  const char* why;
  int64_t startlength;  // in hundredths
  int branches;
  long long branchRecords;
  long long leafRecords;
};

TEST_F(Growth, BranchLimitBetweenTheShortBounds) {
  // stoplength 1 and a factor of exactly 2: the bounds are stoplength *
  // maxfactor = 2.001 and stoplength * maxfactor^4 = 16.032..., and the
  // lengths halve exactly at each level.
  const CapCase cases[] = {
      // 100, 50, 25 get five children; 12.5, 6.25, 3.125 get two; 1.5625
      // keeps the two it was given; 0.78125 are the leaves.
      {"long trunk", 10000, 5, 1 + 5 + 25 + 125 + 250 + 500 + 1000, 2000},
      // 1.5 lies between stoplength and 2.001: it keeps all five.
      {"short trunk keeps its count", 150, 5, 1, 5},
      // 2 halves to exactly the stoplength: a leaf, as the test is strict.
      {"length equal to stoplength is a leaf", 200, 3, 1, 3},
      // 16 lies between the bounds: two children, then each 8, 4 and 2 two.
      {"trunk inside the bounds", 1600, 5, 1 + 2 + 4 + 8, 16},
  };
  for (const CapCase& c : cases) {
    SetDefaults(params);
    params.stoplength = Value(1);
    FixedFactor(2, 1);
    params.startlength = Value(c.startlength, 100);
    params.branches = static_cast<uint8_t>(c.branches);
    RecordCounts counts = Grow();
    EXPECT_EQ(counts.branches, c.branchRecords) << c.why;
    EXPECT_EQ(counts.leaves, c.leafRecords) << c.why;
  }
}

TEST_F(Growth, ASecondChildsAnglesMustDifferStrictlyFromTheFirstChilds) {
  // 0.1 degrees is two angle steps, so a draw repeats the first child's angle
  // half the time; with a minangle of 0 only a different angle is far enough,
  // and every retried pair moves the stream, and so the tree, on.
  params.maxangle = Value(1, 10);
  params.minangle = Value(0);
  params.branches = 2;
  RecordCounts counts = Grow();
  EXPECT_EQ(counts.branches, 115);
  EXPECT_EQ(counts.leaves, 116);
}

TEST_F(Growth, DeepChainsAreGrownWithoutExhaustingTheStack) {
  // A factor of 1.00005 takes about 13,900 levels from 1 down to 0.5.
  params.branches = 1;
  params.startlength = Value(1);
  params.stoplength = Value(1, 2);
  FixedFactor(100005, 100000);
  RecordCounts counts = Grow();
  EXPECT_GT(counts.branches, 10000);
  EXPECT_EQ(counts.leaves, 1);
}

TEST_F(Growth, EndlessDepthIsStackOverflow) {
  params.stoplength = Value(-1);
  EXPECT_EQ(testing::FaultCodeOf([&] { Grow(); }), 202);
}

TEST_F(Growth, AngleSpreadTooNarrowForAnySecondChildIsRefused) {
  struct Case {
    int maxangle, minangle;  // hundredths of degrees
    int branches;
    bool refused;
    bool warned;  // minangle half the spread or more
  };
  const Case cases[] = {
      {9000, 4000, 3, false, false},
      // 1571 steps: the widest difference of two draws is 1.570 radians.
      {9000, 8999, 3, true, false},   // minangle 1.5706 radians
      {9000, 8990, 2, false, true},   // minangle 1.5690: still room, left to the branches
      {5, 0, 3, true, false},         // a single angle step: every draw is the same
      {5, -1, 3, false, false},       // a negative minangle is always exceeded
      {9000, 5000, 3, false, true},   // past half the spread: a branch may stop
      {9000, 4490, 3, false, false},  // 0.7837 radians, short of half of 1.570
      // One child per segment: no second angle is ever drawn.
      {4002, 4000, 1, false, false},
      {5, 0, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.maxangle << " " << c.minangle << " " << c.branches);
    SetDefaults(params);
    params.maxangle = Value(c.maxangle, 100);
    params.minangle = Value(c.minangle, 100);
    params.branches = static_cast<uint8_t>(c.branches);
    DeriveQuantities(params, context->RandomSeed);
    if (c.refused) {
      EXPECT_EQ(testing::FaultMessageOf([&] { CheckAngleSpread(context->console, params); }),
                std::string("Error: ") + kAngleSpreadMessage);
    } else {
      ::testing::internal::CaptureStderr();
      CheckAngleSpread(context->console, params);
      const std::string console = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(console, c.warned ? std::string(kAngleSpreadWarning) + "\n" : "");
    }
  }
}

TEST_F(Growth, OneChildTreesGrowWhateverTheAngles) {
  // A bent chain: every segment one branch record, and the last a leaf.
  for (int minangle : {4000, 0}) {
    SetDefaults(params);
    params.branches = 1;
    params.maxangle = Value(minangle + 2, 100);
    params.minangle = Value(minangle, 100);
    const RecordCounts counts = Grow();
    EXPECT_EQ(counts.branches, 6) << minangle;  // the stream's first six factors
    EXPECT_EQ(counts.leaves, 1) << minangle;
  }
}

TEST_F(Growth, ABranchWithNoRoomForItsNextChildStopsWithAMessage) {
  // minangle more than half the spread: a first child drawn near the middle
  // leaves no angle far enough for the second.
  params.maxangle = Value(90);
  params.minangle = Value(50);
  DeriveQuantities(params, context->RandomSeed);
  CheckAngleSpread(context->console, params);
  SetDefaults(params);
  params.maxangle = Value(90);
  params.minangle = Value(50);
  EXPECT_EQ(testing::FaultMessageOf([&] { Grow(); }), std::string("Error: ") + kAngleRetryMessage);
}

}  // namespace
}  // namespace sylvaxis
