#include "growth/decisions.h"

#include <algorithm>

#include "growth/grow_branch.h"
#include "numbers/random.h"
#include "preview/palette.h"

namespace sylvaxis {

namespace {

// Once the same child has failed this many pairs of draws, the stream's
// 2^32 states have all come round (each pair takes two), so it never passes.
constexpr uint64_t kPairsInStreamCycle = 1ULL << 31;

// The deepest tree whose angles may wait for the shaping (the room each
// batch keeps for its path).
constexpr int kMostLaterDepth = 4096;

// Pairs of draws tested at a time once the passing draws are known.
constexpr int kPairsAtOnce = 4;

// Evaluations next to an estimated boundary before the search halves the
// rest instead: the estimate is right or one off for every angle a tree can
// reach, so this is only a guard.
constexpr int kConfirmations = 3;

// The draws RandomBelow(seed, angleSteps) can give.
int AngleDrawCount(const TreeParameters& params) {
  return std::max(params.angleSteps & 0xFFFF, 1);
}

// The stored angle of a child for a draw of the angle steps, whose
// thousandths are given: the one formula of every child's angle.
[[gnu::always_inline]] inline Real48 StoredAngle(Real48 parent, Extended thousandths,
                                                 Real48 halfSpread) {
  return StoreReal48(LoadReal48(parent) + thousandths - LoadReal48(halfSpread));
}

[[gnu::always_inline]] inline Real48 AngleOf(const TreeParameters& params, Extended thousandths,
                                             Real48 parent) {
  return StoredAngle(parent, thousandths, params.halfSpread);
}

[[gnu::always_inline]] inline bool FarEnough(const TreeParameters& params, Real48 angle,
                                             Real48 previous) {
  return Abs(LoadReal48(angle) - LoadReal48(previous)) > LoadReal48(params.minangle);
}

// The first draw from 0 to count - 1 for which `holds` is true, where it is
// false below some draw and true from there on; count when it never holds.
// Starts at `guess` and its neighbours.
template <class Holds>
int FirstDrawWhere(Holds holds, int count, int guess) {
  int low = 0, high = count;  // the answer lies in [low, high]
  int probe = std::clamp(guess, 0, count - 1);
  for (int tries = 0; low < high; ++tries) {
    if (tries >= kConfirmations) probe = low + (high - low) / 2;
    if (holds(probe)) {
      high = probe;
      --probe;
    } else {
      low = probe + 1;
      ++probe;
    }
    if (low < high) probe = std::clamp(probe, low, high - 1);
  }
  return low;
}

// The draw whose thousandths are nearest to `thousandths`, kept within
// -1 .. count + 1 (an estimate only: nothing is stored or checked).
int EstimatedDraw(Extended thousandths, int count) {
  const Extended scaled = raw::Multiply(thousandths, ExtendedFromInt(1000));
  if (!(scaled > ExtendedFromInt(-1))) return -1;
  if (!(scaled < ExtendedFromInt(count + 1))) return count + 1;
  return static_cast<int>(IntegralToInt64(RoundToIntegral(scaled)));
}

}  // namespace

ThousandthsTable::ThousandthsTable(const TreeParameters& params) {
  const int largest = std::max(params.angleSteps & 0xFFFF, params.factorSteps & 0xFFFF);
  quotients.resize(static_cast<size_t>(std::max(largest, 1)));
  for (size_t draw = 0; draw < quotients.size(); ++draw) {
    quotients[draw] = ExtendedFromInt(static_cast<int64_t>(draw)) / ExtendedFromInt(1000);
  }
}

Decisions::Decisions(const TreeParameters& treeParams, uint32_t& seed, Real48 len, Real48 a,
                     Real48 b, uint8_t branches)
    : params(treeParams),
      randomSeed(seed),
      thousandths(treeParams),
      trunkLength(len),
      trunkA(a),
      trunkB(b),
      trunkBranches(branches) {
  // Room for the deepest chain growth allows, so that a frame stays where
  // it is while its children are pushed above it.
  stack.reserve(static_cast<size_t>(kMaxGrowthDepth) + 1);
  // Both are products of stored values (each below 2^127), so neither can
  // leave the extended range: they are the same for every segment, and
  // fault for none.
  const Extended maxfactor = LoadReal48(params.maxfactor);
  shortBranch = raw::Multiply(LoadReal48(params.stoplength), maxfactor);
  longBranch =
      raw::Multiply(raw::Multiply(raw::Multiply(shortBranch, maxfactor), maxfactor), maxfactor);
  // The stored factor grows with the draw; far below the Real48 limit of
  // 2^127 even the largest cannot overflow.
  const Extended largest =
      raw::Add(thousandths.Of(static_cast<int>(thousandths.quotients.size()) - 1),
               LoadReal48(params.minfactor));
  factorMayFault = !(largest < ExtendedFromInt(1LL << 62));
  // Each entry is the segment's own expression for its draw, so a segment
  // that takes it gets the factor it would have formed.
  if (!factorMayFault) {
    const int factorDraws = std::max(params.factorSteps & 0xFFFF, 1);
    factors.resize(static_cast<size_t>(factorDraws));
    for (int draw = 0; draw < factorDraws; ++draw) {
      factors[static_cast<size_t>(draw)] =
          StoreReal48(thousandths.Of(draw) + LoadReal48(params.minfactor));
    }
  }
  siblingGap = SiblingDrawGap(params);
  if (siblingGap != 0) {
    // The draw of state s is floor(s x count / 2^32), so draw X comes first
    // at the state ceil(X x 2^32 / count).
    const uint64_t count = static_cast<uint64_t>(AngleDrawCount(params));
    firstStateOfDraw.resize(count + 1);
    for (uint64_t draw = 0; draw <= count; ++draw) {
      firstStateOfDraw[draw] = ((draw << 32) + count - 1) / count;
    }
  }
  // The angles can wait when the gap settles every later child and every
  // angle of the tree is within the gap's bounds, 2^10. A child is never
  // longer than its parent's length over minfactor, stored as a child's
  // length is (its factor is never below minfactor, and every step is
  // monotonic), so the segments at the first depth whose bound is not
  // above stoplength are leaves: none is deeper. A child's angle is its
  // parent's plus at most the largest |thousandths - halfSpread| of a
  // draw, and a store's error (below 2^-27 at these magnitudes).
  if (siblingGap != 0) {
    const Extended minfactor = LoadReal48(params.minfactor);
    const Extended stop = LoadReal48(params.stoplength);
    Real48 longest = len;
    while (stop < LoadReal48(longest) && deepest < kMostLaterDepth) {
      longest = StoreReal48(raw::Divide(LoadReal48(longest), minfactor));
      ++deepest;
    }
    const Extended h = LoadReal48(params.halfSpread);
    const Extended largestDraw = thousandths.Of(AngleDrawCount(params) - 1);
    const Extended step = std::max(Abs(h), Abs(raw::Subtract(largestDraw, h)),
                                   [](Extended x, Extended y) { return x < y; });
    const Extended slack =
        ExtendedFromBits({false, static_cast<uint16_t>(kExtendedBias - 20), 1ULL << 63});
    const Extended trunk = std::max(Abs(LoadReal48(a)), Abs(LoadReal48(b)),
                                    [](Extended x, Extended y) { return x < y; });
    const Extended widest =
        raw::Add(trunk, raw::Multiply(ExtendedFromInt(deepest), raw::Add(step, slack)));
    anglesLater = deepest < kMostLaterDepth && widest <= ExtendedFromInt(1000);
  }
}

void AnglesOfPath(Decisions& decisions, Real48* pathA, Real48* pathB) {
  const AngleSteps steps = AngleStepsOf(decisions);
  for (size_t depth = 0; depth < decisions.stack.size(); ++depth) {
    DecisionFrame& frame = decisions.stack[depth];
    if (!frame.anglesKnown) {
      frame.a = ChildAngle(steps, frame.drawA, pathA[depth - 1]);
      frame.b = ChildAngle(steps, frame.drawB, pathB[depth - 1]);
      frame.anglesKnown = true;
    }
    pathA[depth] = frame.a;
    pathB[depth] = frame.b;
  }
}

AngleSteps AngleStepsOf(const Decisions& decisions) {
  return {decisions.params.halfSpread, decisions.thousandths.quotients.data()};
}

Real48 ChildAngle(const AngleSteps& steps, int draw, Real48 parent) {
  return StoredAngle(parent, steps.thousandths[draw], steps.halfSpread);
}

void FormAngles(const AngleSteps& steps, SegmentPlan& plan, Real48* pathA, Real48* pathB) {
  if (plan.depth != 0) {
    plan.a = ChildAngle(steps, plan.drawA, pathA[plan.depth - 1]);
    plan.b = ChildAngle(steps, plan.drawB, pathB[plan.depth - 1]);
  }
  pathA[plan.depth] = plan.a;
  pathB[plan.depth] = plan.b;
}

// The bounds behind the gap, with u, v, p, h, m, t and d as for the edges
// below (|p|, |h|, |m| <= 2^10, t < 66). The stored angle of a draw d is
// within 2^-27 of the real p + d/1000 - h, and so the stored angle of the
// previous sibling's draw e within 2^-27 of p + e/1000 - h: the same p, the
// same h. Their difference, rounded once more below 2^13, is within 2^-25
// of the real (d - e)/1000, whatever p is. Let K = 1000 m, exact (m has 40
// significant bits, 1000 ten) and G = floor(K) + 1. Where both K - floor(K)
// and G - K exceed 2^-14: a draw with |d - e| >= G has a real difference
// beyond m by more than 2^-14/1000 > 2^-25, so its stored one is beyond m
// too and it passes; one with |d - e| <= G - 1 = floor(K) is short of m by
// as much and fails. A minangle of zero or below is left to the other tests.
int SiblingDrawGap(const TreeParameters& params) {
  const Extended limit = ExtendedFromInt(1 << 10);
  const Extended h = LoadReal48(params.halfSpread);
  const Extended m = LoadReal48(params.minangle);
  if (!(Abs(h) <= limit && m > ExtendedFromInt(0) && m <= limit)) return 0;
  const Extended k = raw::Multiply(m, ExtendedFromInt(1000));
  int64_t floorK = RoundToInt64(k);
  if (ExtendedFromInt(floorK) > k) --floorK;
  const Extended margin =
      ExtendedFromBits({false, static_cast<uint16_t>(kExtendedBias - 14), 1ULL << 63});  // 2^-14
  const Extended below = raw::Subtract(k, ExtendedFromInt(floorK));
  const Extended above = raw::Subtract(ExtendedFromInt(floorK + 1), k);
  if (!(below > margin && above > margin)) return 0;
  return static_cast<int>(floorK + 1);
}

// Every step from a draw to its stored angle, and on to the angle's
// difference from `previous`, is a rounded operation and so monotonic;
// |difference| > minangle is therefore difference < -minangle, true for the
// lowest draws, or difference > minangle, true for the highest. The stored
// angle is the draw's thousandths plus (parent - halfSpread) to within a
// rounding, so each boundary lies next to (previous - parent + halfSpread
// -+ minangle) x 1000.
PassingDraws FindPassingDraws(const TreeParameters& params, const ThousandthsTable& thousandths,
                              Real48 parent, Real48 previous) {
  const Extended minangle = LoadReal48(params.minangle);
  auto difference = [&](int draw) {
    return LoadReal48(AngleOf(params, thousandths.Of(draw), parent)) - LoadReal48(previous);
  };
  const int count = AngleDrawCount(params);
  const Extended middle = raw::Add(raw::Subtract(LoadReal48(previous), LoadReal48(parent)),
                                   LoadReal48(params.halfSpread));
  PassingDraws passing;
  // The last draw below -minangle is the one before the first that is not.
  passing.low = FirstDrawWhere([&](int draw) { return !(difference(draw) < -minangle); }, count,
                               EstimatedDraw(raw::Subtract(middle, minangle), count)) -
                1;
  passing.high = FirstDrawWhere([&](int draw) { return difference(draw) > minangle; }, count,
                                EstimatedDraw(raw::Add(middle, minangle), count) + 1);
  return passing;
}

// The bounds behind the edges. Let u = 2^-64 (one rounding of the extended
// format) and v = 2^-40 (one store into a Real48), and let p, q, h and m be
// the stored parent, previous, halfSpread and minangle, each at most 2^10
// in magnitude, and t the thousandths of a draw d (below 2^16, so t < 66).
//   The angle: (p + t) and then - h are rounded once each and stored once,
//   every intermediate below S = 2^12 in magnitude, so the stored angle is
//   within (3u + v) S (1 + u) < 2^-27 of the real p + d/1000 - h (a store
//   that gives zero is off by less than 2^-128); the difference from q,
//   rounded once more below 2^13, is then within 2^-26 of the real
//   difference D(d) = (d - 1000 (q - p + h))/1000.
//   The edges: high is the nearest integer to the computed
//   1000 (q - p + h + m), four roundings of values below 2^22, so within
//   1/2 + 2^-39 of the real X = 1000 (q - p + h + m). A draw d >= high + 1
//   has D(d) - m = (d - X)/1000 > 0.49/1000 > 2^-26, so its stored
//   difference is above m: it passes; a draw d <= high - 1 has D(d) - m
//   below -2^-26 and its difference is not above m. Likewise with
//   low, from 1000 (q - p + h - m): d <= low - 1 has a difference below
//   -m, d >= low + 1 one that is not. |difference| > m is the difference
//   above m or below -m, so every draw but low and high is settled by the
//   integers alone, and those two by their stored angles.
std::optional<AngleEdges> EstimateAngleEdges(const TreeParameters& params, Real48 parent,
                                             Real48 previous) {
  const Extended limit = ExtendedFromInt(1 << 10);
  const Extended p = LoadReal48(parent);
  const Extended q = LoadReal48(previous);
  const Extended h = LoadReal48(params.halfSpread);
  const Extended m = LoadReal48(params.minangle);
  if (!(Abs(p) <= limit && Abs(q) <= limit && Abs(h) <= limit && Abs(m) <= limit)) {
    return std::nullopt;
  }
  const Extended middle = raw::Add(raw::Subtract(q, p), h);
  const Extended thousand = ExtendedFromInt(1000);
  AngleEdges edges;
  edges.low = static_cast<int>(RoundToInt64(raw::Multiply(raw::Subtract(middle, m), thousand)));
  edges.high = static_cast<int>(RoundToInt64(raw::Multiply(raw::Add(middle, m), thousand)));
  return edges;
}

namespace {

// Some draw from 0 to count - 1 passes on the integers alone.
bool SurelyPasses(const AngleEdges& edges, int count) {
  return (edges.low > 0 && edges.high != 0) || (edges.high < count - 1 && edges.low != count - 1);
}

// The states 1 to 2 x kPairsAtOnce steps on from any state, each made from
// that one state, so that a block of pairs is drawn side by side.
constexpr RandomJump kPairStates[2 * kPairsAtOnce] = {
    RandomJumpOf(1), RandomJumpOf(2), RandomJumpOf(3), RandomJumpOf(4),
    RandomJumpOf(5), RandomJumpOf(6), RandomJumpOf(7), RandomJumpOf(8)};

// Draws pairs of angle draws until `passes(stateA, stateB)` holds for the
// states the pair's draws come from, and leaves the stream just after that
// pair. The pairs are drawn a block at a time and every pair of a block
// tested, a bit each, with no branch on any; the first pair that passes is
// taken, as drawing them one by one would.
template <class Passes>
void RetryPairs(const TreeParameters& params, uint32_t& randomSeed, Passes passes, int& drawA,
                int& drawB) {
  const uint16_t steps = static_cast<uint16_t>(params.angleSteps);
  uint32_t state = randomSeed;
  for (uint64_t pairs = 1; pairs < kPairsInStreamCycle; pairs += kPairsAtOnce) {
    uint32_t ahead[2 * kPairsAtOnce];
    for (int k = 0; k < 2 * kPairsAtOnce; ++k) ahead[k] = kPairStates[k].From(state);
    unsigned passing = 0;
    for (int pair = 0; pair < kPairsAtOnce; ++pair) {
      passing |= (passes(ahead[2 * pair], ahead[2 * pair + 1]) ? 1u : 0u) << pair;
    }
    if (passing != 0) {
      const int taken = __builtin_ctz(passing);
      drawA = DrawAt(ahead[2 * taken], steps);
      drawB = DrawAt(ahead[2 * taken + 1], steps);
      randomSeed = ahead[2 * taken + 1];
      return;
    }
    state = ahead[2 * kPairsAtOnce - 1];
  }
  // The stream has come round: no pair will ever pass.
  RaiseFault(MessageFault(kAngleRetryMessage));
}

// Whether a pair with a draw next to a boundary passes, on the stored
// angles of those draws (apart, so that the integer loop keeps the unit's
// registers free).
[[gnu::noinline]] bool PairPassesNearEdges(const Decisions& decisions, const DecisionFrame& parent,
                                           const AngleEdges& edgesA, const AngleEdges& edgesB,
                                           int drawA, int drawB) {
  const TreeParameters& params = decisions.params;
  auto passes = [&](const AngleEdges& edges, int draw, Real48 angle, Real48 previous) {
    if (edges.Sure(draw)) return edges.Passes(draw);
    return FarEnough(params, AngleOf(params, decisions.thousandths.Of(draw), angle), previous);
  };
  return passes(edgesA, drawA, parent.a, parent.prevA) &&
         passes(edgesB, drawB, parent.b, parent.prevB);
}

// RetryPairs on the edges: each block of pairs is settled as integers, a
// bit for each pair that surely passes and one for each that has a draw on
// an edge; only a block with such a draw before its first sure pass takes
// the stored angles, pair by pair.
void RetryPairsOnEdges(const Decisions& decisions, const DecisionFrame& parent,
                       const AngleEdges& edgesA, const AngleEdges& edgesB, int& drawA, int& drawB) {
  const uint16_t steps = static_cast<uint16_t>(decisions.params.angleSteps);
  uint32_t state = decisions.randomSeed;
  for (uint64_t pairs = 1; pairs < kPairsInStreamCycle; pairs += kPairsAtOnce) {
    uint32_t ahead[2 * kPairsAtOnce];
    int draws[2 * kPairsAtOnce];
    for (int k = 0; k < 2 * kPairsAtOnce; ++k) {
      ahead[k] = kPairStates[k].From(state);
      draws[k] = DrawAt(ahead[k], steps);
    }
    unsigned sure = 0, near = 0;
    for (int pair = 0; pair < kPairsAtOnce; ++pair) {
      const int a = draws[2 * pair], b = draws[2 * pair + 1];
      const bool passA = (a < edgesA.low) | (a > edgesA.high);
      const bool passB = (b < edgesB.low) | (b > edgesB.high);
      const bool nearA = (a == edgesA.low) | (a == edgesA.high);
      const bool nearB = (b == edgesB.low) | (b == edgesB.high);
      sure |= static_cast<unsigned>(passA & passB & !nearA & !nearB) << pair;
      near |= static_cast<unsigned>(nearA | nearB) << pair;
    }
    // Pairs before the first sure pass that have a draw on an edge.
    const unsigned before = sure != 0 ? near & ((sure & -sure) - 1) : near;
    int taken = -1;
    if (before == 0) {
      if (sure != 0) taken = __builtin_ctz(sure);
    } else {
      for (int pair = 0; pair < kPairsAtOnce && taken < 0; ++pair) {
        if ((sure >> pair) & 1) {
          taken = pair;
        } else if ((near >> pair) & 1) {
          if (PairPassesNearEdges(decisions, parent, edgesA, edgesB, draws[2 * pair],
                                  draws[2 * pair + 1])) {
            taken = pair;
          }
        }
      }
    }
    if (taken >= 0) {
      drawA = draws[2 * taken];
      drawB = draws[2 * taken + 1];
      decisions.randomSeed = ahead[2 * taken + 1];
      return;
    }
    state = ahead[2 * kPairsAtOnce - 1];
  }
  // The stream has come round: no pair will ever pass.
  RaiseFault(MessageFault(kAngleRetryMessage));
}

// The states whose draws fail a later child's test on the sibling gap: the
// draws nearer than the gap to the previous sibling's, a run of states
// from `first`, `count` of them (2^32 when every draw fails).
struct FailingStates {
  uint32_t first;
  uint64_t count;
  bool Fail(uint32_t state) const { return static_cast<uint32_t>(state - first) < count; }
};

FailingStates NearDraws(const Decisions& decisions, int previous) {
  const int draws = static_cast<int>(decisions.firstStateOfDraw.size()) - 1;
  const int low = std::max(previous - decisions.siblingGap + 1, 0);
  const int high = std::min(previous + decisions.siblingGap, draws);  // the first that passes
  const uint64_t first = decisions.firstStateOfDraw[static_cast<size_t>(low)];
  return {static_cast<uint32_t>(first),
          decisions.firstStateOfDraw[static_cast<size_t>(high)] - first};
}

// RetryPairs on the sibling gap: a pair passes when neither of its states
// lies in its run of failing states, two comparisons of integers.
void RetryPairsOnGap(const Decisions& decisions, const FailingStates& failA,
                     const FailingStates& failB, int& drawA, int& drawB) {
  RetryPairs(
      decisions.params, decisions.randomSeed,
      [&](uint32_t a, uint32_t b) { return (failA.Fail(a) ? 0u : 1u) & (failB.Fail(b) ? 0u : 1u); },
      drawA, drawB);
}

// Draws the next child's angles into (na, nb) and their draws into
// (drawA, drawB), retrying for every child after the first until both
// differ enough from the previous child's. A later child whose parent's
// angles are within the sibling gap's bounds is tested on its draws alone.
// Otherwise every pair, the first too, is tested as two integers on the
// edges, and a draw next to a boundary on its stored angle, so that only
// the pair taken is stored. Where the angles are too large for the edges,
// or no draw surely passes, the first pair is tested on its stored angles
// and every further one on the passing draws worked out exactly. The same
// draws, the same result.
void DrawChildAngles(const Decisions& decisions, const DecisionFrame& parent, Real48& na,
                     Real48& nb, int& drawA, int& drawB) {
  const TreeParameters& params = decisions.params;
  const ThousandthsTable& thousandths = decisions.thousandths;
  const uint16_t steps = static_cast<uint16_t>(params.angleSteps);
  if (decisions.anglesLater) {
    // No stored angle: the gap settles every later child.
    if (parent.grown == 0) {
      drawA = RandomBelow(decisions.randomSeed, steps);
      drawB = RandomBelow(decisions.randomSeed, steps);
      return;
    }
    const FailingStates failA = NearDraws(decisions, parent.prevDrawA);
    const FailingStates failB = NearDraws(decisions, parent.prevDrawB);
    if (failA.count >= (1ULL << 32) || failB.count >= (1ULL << 32)) {
      // No draw passes: the first pair is drawn and fails, and so would
      // every pair after it.
      RandomBelow(decisions.randomSeed, steps);
      RandomBelow(decisions.randomSeed, steps);
      RaiseFault(MessageFault(kAngleRetryMessage));
    }
    RetryPairsOnGap(decisions, failA, failB, drawA, drawB);
    return;
  }
  if (parent.grown != 0) {
    if (decisions.siblingGap != 0 && parent.smallAngles) {
      const FailingStates failA = NearDraws(decisions, parent.prevDrawA);
      const FailingStates failB = NearDraws(decisions, parent.prevDrawB);
      if (failA.count < (1ULL << 32) && failB.count < (1ULL << 32)) {
        RetryPairsOnGap(decisions, failA, failB, drawA, drawB);
        na = AngleOf(params, thousandths.Of(drawA), parent.a);
        nb = AngleOf(params, thousandths.Of(drawB), parent.b);
        return;
      }
    }
    const int count = AngleDrawCount(params);
    const std::optional<AngleEdges> edgesA = EstimateAngleEdges(params, parent.a, parent.prevA);
    const std::optional<AngleEdges> edgesB = EstimateAngleEdges(params, parent.b, parent.prevB);
    if (edgesA && edgesB && SurelyPasses(*edgesA, count) && SurelyPasses(*edgesB, count)) {
      RetryPairsOnEdges(decisions, parent, *edgesA, *edgesB, drawA, drawB);
      na = AngleOf(params, thousandths.Of(drawA), parent.a);
      nb = AngleOf(params, thousandths.Of(drawB), parent.b);
      return;
    }
  }
  drawA = RandomBelow(decisions.randomSeed, steps);
  na = AngleOf(params, thousandths.Of(drawA), parent.a);
  drawB = RandomBelow(decisions.randomSeed, steps);
  nb = AngleOf(params, thousandths.Of(drawB), parent.b);
  if (parent.grown == 0) return;
  if (FarEnough(params, na, parent.prevA) && FarEnough(params, nb, parent.prevB)) return;
  const int count = AngleDrawCount(params);
  const PassingDraws passA = FindPassingDraws(params, thousandths, parent.a, parent.prevA);
  const PassingDraws passB = FindPassingDraws(params, thousandths, parent.b, parent.prevB);
  if ((passA.low < 0 && passA.high >= count) || (passB.low < 0 && passB.high >= count)) {
    RaiseFault(MessageFault(kAngleRetryMessage));
  }
  RetryPairs(
      params, decisions.randomSeed,
      [&](uint32_t a, uint32_t b) {
        return passA.Passes(DrawAt(a, steps)) && passB.Passes(DrawAt(b, steps));
      },
      drawA, drawB);
  na = AngleOf(params, thousandths.Of(drawA), parent.a);
  nb = AngleOf(params, thousandths.Of(drawB), parent.b);
}

// Steps 1, 4 and 5 of one segment into `plan`; pushes its child loop unless
// it is a leaf. `step` follows the work, for a fault's place.
void PlanSegment(Decisions& decisions, Real48 len, Real48 a, Real48 b, int drawA, int drawB,
                 bool anglesKnown, uint8_t branches, int32_t depth, SegmentPlan& plan, int& step) {
  const TreeParameters& params = decisions.params;
  // 1. The division factor, drawn for every segment, leaf or not. A leaf's
  //    record and children need none, so it is only stored where storing
  //    it could fault.
  step = kStepFactor;
  const Extended length = LoadReal48(len);
  const Extended stop = LoadReal48(params.stoplength);
  const bool leaf = !(stop < length);
  const int factorDraw =
      RandomBelow(decisions.randomSeed, static_cast<uint16_t>(params.factorSteps));
  Real48 divisionFactor{};
  if (!decisions.factors.empty()) {
    if (!leaf) divisionFactor = decisions.factors[static_cast<size_t>(factorDraw)];
  } else {
    divisionFactor =
        StoreReal48(decisions.thousandths.Of(factorDraw) + LoadReal48(params.minfactor));
  }
  // 4. Colour, and at most two children once the segment is short.
  step = kStepLimit;
  uint8_t colour = LeafColour;
  if (decisions.shortBranch < length && !(decisions.longBranch <= length)) {
    colour = BranchColour;
    if (branches > 2) branches = 2;
  } else if (stop < length) {
    colour = BranchColour;
  }
  // The plan is only written, never read back here: its batch was last
  // read by other threads, so a value read back would wait for its line.
  // It is whole before step 5, whose fault (none can arise: the factor is
  // above 1) would leave it to the steps before.
  plan.len = len;
  plan.a = a;
  plan.b = b;
  plan.divisionFactor = divisionFactor;
  plan.depth = depth;
  plan.drawA = static_cast<uint16_t>(drawA);
  plan.drawB = static_cast<uint16_t>(drawB);
  plan.colour = colour;
  plan.leaf = leaf;
  // 5. The children's length: a leaf has none.
  if (leaf) return;
  step = kStepLength;
  const Real48 childLength = StoreReal48(length / LoadReal48(divisionFactor));
  // Field by field: each value goes from the unit straight into the frame,
  // not through a copy of a whole temporary frame.
  DecisionFrame& frame = decisions.stack.emplace_back();
  frame.len = childLength;
  frame.a = a;
  frame.b = b;
  frame.drawA = static_cast<uint16_t>(drawA);
  frame.drawB = static_cast<uint16_t>(drawB);
  frame.branches = branches;
  frame.anglesKnown = anglesKnown;
  if (decisions.anglesLater) {
    frame.smallAngles = true;
  } else {
    const Extended limit = ExtendedFromInt(1 << 10);
    frame.smallAngles = Abs(LoadReal48(a)) <= limit && Abs(LoadReal48(b)) <= limit;
  }
}

}  // namespace

int DecideSegments(Decisions& decisions, SegmentPlan* plans, int capacity,
                   std::optional<RecordFault>& fault) {
  int planned = 0;
  int step = kStepAngles;
  try {
    while (planned < capacity && !decisions.finished) {
      step = kStepAngles;
      if (decisions.decided == 0) {
        ++planned;
        PlanSegment(decisions, decisions.trunkLength, decisions.trunkA, decisions.trunkB, 0, 0,
                    true, decisions.trunkBranches, 0, plans[planned - 1], step);
        ++decisions.decided;
        continue;
      }
      if (decisions.stack.empty()) {
        decisions.finished = true;
        break;
      }
      DecisionFrame& parent = decisions.stack.back();
      if (parent.grown == parent.branches) {
        decisions.stack.pop_back();
        continue;
      }
      ++planned;
      // Where the angles wait, only the draws are made here.
      Real48 na{}, nb{};
      int drawA, drawB;
      DrawChildAngles(decisions, parent, na, nb, drawA, drawB);
      if (!decisions.anglesLater) {
        parent.prevA = na;
        parent.prevB = nb;
      }
      parent.prevDrawA = static_cast<uint16_t>(drawA);
      parent.prevDrawB = static_cast<uint16_t>(drawB);
      ++parent.grown;
      if (decisions.stack.size() >= static_cast<size_t>(kMaxGrowthDepth)) {
        RuntimeError(kErrorStackOverflow, place::kGrowthDepth);
      }
      PlanSegment(decisions, parent.len, na, nb, drawA, drawB, !decisions.anglesLater,
                  parent.branches, static_cast<int32_t>(decisions.stack.size()), plans[planned - 1],
                  step);
      ++decisions.decided;
    }
  } catch (const Fault& raised) {
    fault = RecordFault{decisions.decided, step, raised};
    decisions.finished = true;
  }
  return planned;
}

}  // namespace sylvaxis
