#include "growth/decisions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "numbers/extended.h"
#include "numbers/random.h"
#include "preview/palette.h"
#include "support/stored_value.h"
#include "support/test_support.h"

namespace sylvaxis {
namespace {

// The random stream these tests draw from.
uint32_t RandomSeed = 0;

using testing::Value;

// The angle of a child for a draw and whether it is far enough from the
// previous child's, computed in full from the stored values.
Real48 FullAngle(const TreeParameters& params, int draw, Real48 parent) {
  return StoreReal48(LoadReal48(parent) + ExtendedFromInt(draw) / ExtendedFromInt(1000) -
                     LoadReal48(params.halfSpread));
}
bool FullyFarEnough(const TreeParameters& params, Real48 angle, Real48 previous) {
  return Abs(LoadReal48(angle) - LoadReal48(previous)) > LoadReal48(params.minangle);
}

TreeParameters Derived(int maxangle, int minangle) {
  TreeParameters params;
  SetDefaults(params);
  params.maxangle = Value(maxangle);
  params.minangle = Value(minangle);
  DeriveQuantities(params, RandomSeed);
  return params;
}

// Every draw the edges settle on the integers gives the full computation's
// result, for parents out to the largest angle the edges accept, and only
// the two draws on the edges are left to the stored angles.
TEST(DecisionShortcuts, AngleEdgesSettleEveryDrawAsTheFullTestDoes) {
  const struct {
    int maxangle, minangle;  // degrees
  } cases[] = {{90, 40}, {90, 44}, {179, 1}, {20, 9}, {5, 0}, {90, -3}, {3000, 700}};
  for (const auto& c : cases) {
    const TreeParameters params = Derived(c.maxangle, c.minangle);
    const int count = params.angleSteps;
    RandomSeed = 2024;
    const int trials = count > 10000 ? 20 : 300;
    for (int trial = 0; trial < trials; ++trial) {
      // Parents from -1000 to 1000 radians, previous siblings within and
      // just beyond the spread around them.
      const Real48 parent =
          Value(static_cast<int64_t>(RandomBelow(RandomSeed, 65535)) * 30 - 983025, 983);
      const Real48 previous =
          StoreReal48(LoadReal48(parent) - LoadReal48(params.halfSpread) +
                      ExtendedFromInt(static_cast<int64_t>(RandomBelow(
                                          RandomSeed, static_cast<uint16_t>(count + 200))) -
                                      100) /
                          ExtendedFromInt(1000));
      const std::optional<AngleEdges> edges = EstimateAngleEdges(params, parent, previous);
      ASSERT_TRUE(edges) << "parent " << trial;
      for (int draw = 0; draw < count; ++draw) {
        if (!edges->Sure(draw)) continue;
        ASSERT_EQ(edges->Passes(draw),
                  FullyFarEnough(params, FullAngle(params, draw, parent), previous))
            << "maxangle " << c.maxangle << ", minangle " << c.minangle << ", trial " << trial
            << ", draw " << draw;
      }
    }
  }
}

TEST(DecisionShortcuts, AngleEdgesRefuseAnglesBeyondTheirBounds) {
  const TreeParameters params = Derived(90, 40);
  EXPECT_TRUE(EstimateAngleEdges(params, Value(1024), Value(-1024)));
  EXPECT_FALSE(EstimateAngleEdges(params, Value(1025), Value(0)));
  EXPECT_FALSE(EstimateAngleEdges(params, Value(0), Value(-1025)));
}

// The sibling gap settles every draw as the full test does, for parents
// out to the largest angle it accepts and every previous draw; where the
// bounds give no gap there is none, and the other tests decide.
TEST(DecisionShortcuts, SiblingGapSettlesEveryDrawAsTheFullTestDoes) {
  const struct {
    int maxangle, minangle;  // degrees
  } cases[] = {{90, 40}, {90, 44}, {179, 1}, {20, 9}, {3000, 700}, {100, 99}};
  for (const auto& c : cases) {
    const TreeParameters params = Derived(c.maxangle, c.minangle);
    const int gap = SiblingDrawGap(params);
    ASSERT_NE(gap, 0) << "maxangle " << c.maxangle << ", minangle " << c.minangle;
    const int count = params.angleSteps;
    RandomSeed = 1999;
    const int trials = count > 10000 ? 6 : 60;
    for (int trial = 0; trial < trials; ++trial) {
      // Parents across the whole range, the bounds themselves too.
      const Real48 parent =
          trial == 0 ? Value(1024)
          : trial == 1
              ? Value(-1024)
              : Value(static_cast<int64_t>(RandomBelow(RandomSeed, 65535)) * 31 - 1015807, 991);
      const int previous = RandomBelow(RandomSeed, static_cast<uint16_t>(count));
      const Real48 previousAngle = FullAngle(params, previous, parent);
      for (int draw = 0; draw < count; ++draw) {
        ASSERT_EQ(std::abs(draw - previous) >= gap,
                  FullyFarEnough(params, FullAngle(params, draw, parent), previousAngle))
            << "maxangle " << c.maxangle << ", minangle " << c.minangle << ", trial " << trial
            << ", draw " << draw << ", previous " << previous;
      }
    }
  }
  // No gap: a minangle of zero or below, a spread beyond the bounds, and
  // 1000 x minangle within 2^-14 of an integer (0.698 radians is 698.000...
  // thousandths to within the store), where the test is too close to call.
  const struct {
    TreeParameters params;
    const char* what;
  } none[] = {
      {Derived(90, 0), "minangle 0"},
      {Derived(90, -3), "minangle -3"},
      {Derived(118000, 40), "maxangle 118000"},
      {[] {
         TreeParameters params = Derived(90, 40);
         params.minangle = Value(698, 1000);
         return params;
       }(),
       "minangle 0.698 radians"},
  };
  for (const auto& c : none) EXPECT_EQ(SiblingDrawGap(c.params), 0) << c.what;
  EXPECT_EQ(SiblingDrawGap(Derived(90, 40)), 699);  // 40 degrees: 698.13 thousandths
}

// The estimated boundaries of the passing draws, confirmed next to the
// estimate, against every draw tested one by one.
TEST(DecisionShortcuts, PassingDrawsAreThoseThatPass) {
  TreeParameters params;
  SetDefaults(params);
  const int spreads[] = {90, 179, 5};      // maxangle, degrees
  const int minangles[] = {40, 1, 0, -3};  // degrees
  for (int spread : spreads) {
    for (int minangle : minangles) {
      SetDefaults(params);
      params.maxangle = Value(spread);
      params.minangle = Value(minangle);
      DeriveQuantities(params, RandomSeed);
      const ThousandthsTable thousandths(params);
      const int count = params.angleSteps;
      RandomSeed = 12345;
      for (int trial = 0; trial < 200; ++trial) {
        // Parents far out too: a tree's angles wander with its depth.
        const Real48 parent =
            Value(static_cast<int64_t>(RandomBelow(RandomSeed, 60000)) - 30000, 1000);
        const Real48 previous = StoreReal48(
            LoadReal48(parent) - LoadReal48(params.halfSpread) +
            ExtendedFromInt(RandomBelow(RandomSeed, static_cast<uint16_t>(count + 200))) /
                ExtendedFromInt(1000) -
            ExtendedFromInt(100) / ExtendedFromInt(1000));
        const PassingDraws passing = FindPassingDraws(params, thousandths, parent, previous);
        for (int draw = 0; draw < count; ++draw) {
          const Extended angle = LoadReal48(StoreReal48(LoadReal48(parent) + thousandths.Of(draw) -
                                                        LoadReal48(params.halfSpread)));
          const bool passes = Abs(angle - LoadReal48(previous)) > LoadReal48(params.minangle);
          ASSERT_EQ(passing.Passes(draw), passes)
              << "maxangle " << spread << ", minangle " << minangle << ", draw " << draw;
        }
      }
    }
  }
}

// One segment as the grower's steps describe it, formed in full.
struct FullPlan {
  Real48 len, a, b, divisionFactor;
  int depth;
  uint8_t colour;
  bool leaf;
};

// The decisions of the whole tree, recursively and without a shortcut: each
// factor stored from its draw, each angle stored and tested on its own.
struct FullDecisions {
  const TreeParameters& params;
  std::vector<FullPlan> plans;
  size_t limit;

  Extended Thousandths(int draw) const { return ExtendedFromInt(draw) / ExtendedFromInt(1000); }
  Real48 Angle(Real48 parent) const {
    const int draw = RandomBelow(RandomSeed, static_cast<uint16_t>(params.angleSteps));
    return StoreReal48(LoadReal48(parent) + Thousandths(draw) - LoadReal48(params.halfSpread));
  }

  void Grow(Real48 len, Real48 a, Real48 b, uint8_t branches, int depth) {
    if (plans.size() >= limit) return;
    const int draw = RandomBelow(RandomSeed, static_cast<uint16_t>(params.factorSteps));
    const Real48 factor = StoreReal48(Thousandths(draw) + LoadReal48(params.minfactor));
    const Extended length = LoadReal48(len);
    const Extended stop = LoadReal48(params.stoplength);
    const Extended maxfactor = LoadReal48(params.maxfactor);
    FullPlan plan{len, a, b, factor, depth, LeafColour, !(stop < length)};
    const Extended shortBranch = stop * maxfactor;
    if (shortBranch < length && !(shortBranch * maxfactor * maxfactor * maxfactor <= length)) {
      plan.colour = BranchColour;
      if (branches > 2) branches = 2;
    } else if (stop < length) {
      plan.colour = BranchColour;
    }
    plans.push_back(plan);
    if (plan.leaf) return;
    const Real48 childLength = StoreReal48(length / LoadReal48(factor));
    Real48 prevA{}, prevB{};
    for (int child = 1; child <= branches && plans.size() < limit; ++child) {
      Real48 na = Angle(a), nb = Angle(b);
      while (child > 1 &&
             !(FullyFarEnough(params, na, prevA) && FullyFarEnough(params, nb, prevB))) {
        na = Angle(a);
        nb = Angle(b);
      }
      Grow(childLength, na, nb, branches, depth + 1);
      prevA = na;
      prevB = nb;
    }
  }
};

// The decisions in batches against the full computation, segment by
// segment, over trees whose later children retry many times, next to the
// edges too, with and without a sibling gap (a minangle in radians, in
// thousandths, replaces the degrees where it is given), and with angles
// beyond the bounds of both, where the passing draws are worked out; a
// spread within the gap's bounds whose deeper angles are not keeps them.
TEST(DecisionShortcuts, DecisionsAreTheFullComputations) {
  const struct {
    int maxangle, minangle, branches;
    int64_t stopThousandths;
    int64_t minangleThousandths = 0;
    bool anglesLater = false;  // the angles wait for the shaping
  } cases[] = {{90, 40, 3, 5, 0, true},   {90, 44, 3, 5, 0, true}, {20, 9, 2, 3, 0, true},
               {179, 60, 5, 20, 0, true}, {90, 0, 3, 5},           {3000, 700, 3, 5, 0, true},
               {90, 40, 3, 5, 698},       {118000, 700, 3, 5},     {11459, 60, 3, 5}};
  testing::HangWatchdog watchdog{"the decisions"};
  constexpr size_t kSegments = 60000;
  constexpr int kBatch = 97;  // batches end anywhere in a child loop
  for (const auto& c : cases) {
    TreeParameters params = Derived(c.maxangle, c.minangle);
    if (c.minangleThousandths != 0) params.minangle = Value(c.minangleThousandths, 1000);
    params.branches = static_cast<uint8_t>(c.branches);
    params.stoplength = Value(c.stopThousandths, 1000);
    const uint32_t seed = RandomSeed;
    FullDecisions full{params, {}, kSegments};
    full.Grow(params.startlength, Real48{}, Real48{}, params.branches, 0);
    RandomSeed = seed;
    Decisions decisions(params, RandomSeed, params.startlength, Real48{}, Real48{},
                        params.branches);
    EXPECT_EQ(decisions.anglesLater, c.anglesLater) << "maxangle " << c.maxangle;
    std::vector<SegmentPlan> plans(kBatch);
    // Where the angles wait, they are formed batch by batch from the path,
    // as the shaping forms them.
    std::vector<Real48> pathA(static_cast<size_t>(decisions.deepest) + 1);
    std::vector<Real48> pathB(pathA.size());
    std::optional<RecordFault> fault;
    size_t index = 0;
    while (index < full.plans.size() && !decisions.finished) {
      if (decisions.anglesLater) AnglesOfPath(decisions, pathA.data(), pathB.data());
      const int planned = DecideSegments(decisions, plans.data(), kBatch, fault);
      ASSERT_FALSE(fault);
      if (decisions.anglesLater) {
        for (int i = 0; i < planned; ++i) {
          ASSERT_LT(plans[static_cast<size_t>(i)].depth, static_cast<int>(pathA.size()));
          FormAngles(AngleStepsOf(decisions), plans[static_cast<size_t>(i)], pathA.data(),
                     pathB.data());
        }
      }
      for (int i = 0; i < planned && index < full.plans.size(); ++i, ++index) {
        const FullPlan& want = full.plans[index];
        const SegmentPlan& got = plans[static_cast<size_t>(i)];
        const auto where = [&] {
          return ::testing::Message() << "maxangle " << c.maxangle << ", minangle " << c.minangle
                                      << ", segment " << index;
        };
        ASSERT_EQ(got.leaf, want.leaf) << where();
        ASSERT_TRUE(LoadReal48(got.len) == LoadReal48(want.len)) << where();
        ASSERT_TRUE(LoadReal48(got.a) == LoadReal48(want.a)) << where();
        ASSERT_TRUE(LoadReal48(got.b) == LoadReal48(want.b)) << where();
        ASSERT_EQ(got.depth, want.depth) << where();
        ASSERT_EQ(got.colour, want.colour) << where();
        if (!want.leaf) {
          ASSERT_TRUE(LoadReal48(got.divisionFactor) == LoadReal48(want.divisionFactor)) << where();
        }
      }
    }
    EXPECT_EQ(index, full.plans.size());
    EXPECT_GT(full.plans.size(), 1000u) << "maxangle " << c.maxangle;
  }
}

}  // namespace
}  // namespace sylvaxis
