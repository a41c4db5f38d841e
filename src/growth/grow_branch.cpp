#include "growth/grow_branch.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ending/console.h"
#include "ending/runtime_error.h"
#include "numbers/random.h"
#include "preview/palette.h"
#include "preview/views.h"
#include "scene/part_files.h"
#include "scene/records.h"

namespace sylvaxis {

namespace {

// The extended value nearest to 0.95: children start 95 % of the way along.
const Extended kNinetyFivePercent = ExtendedFromBits({false, 0x3FFE, 0xF333333333333333ULL});

// Once the same child has failed this many pairs of draws, the stream's
// 2^32 states have all come round (each pair takes two), so it never passes.
constexpr uint64_t kPairsInStreamCycle = 1ULL << 31;

// Every draw D(n) as thousandths, D / 1000, for the draws the run can make:
// the same quotients, divided once each instead of once per draw.
struct ThousandthsTable {
  std::vector<Extended> quotients;

  explicit ThousandthsTable(const TreeParameters& params) {
    const int largest = std::max(params.angleSteps & 0xFFFF, params.factorSteps & 0xFFFF);
    quotients.resize(static_cast<size_t>(std::max(largest, 1)));
    for (size_t draw = 0; draw < quotients.size(); ++draw) {
      quotients[draw] = ExtendedFromInt(static_cast<int64_t>(draw)) / ExtendedFromInt(1000);
    }
  }

  // A draw D(steps), widened without sign, as thousandths.
  Extended Draw(int32_t steps) const {
    return quotients[RandomBelow(static_cast<uint16_t>(steps))];
  }
  Extended Of(int draw) const { return quotients[static_cast<size_t>(draw)]; }
};

// The stored angle of a child for a draw of the angle steps.
Real48 AngleOf(const TreeParameters& params, Extended thousandths, Real48 parent) {
  return StoreReal48(LoadReal48(parent) + thousandths - LoadReal48(params.halfSpread));
}

Real48 DrawAngle(const TreeParameters& params, const ThousandthsTable& thousandths, Real48 parent) {
  return AngleOf(params, thousandths.Draw(params.angleSteps), parent);
}

// The draws RandomBelow(angleSteps) can give.
int AngleDrawCount(const TreeParameters& params) {
  return std::max(params.angleSteps & 0xFFFF, 1);
}

bool FarEnough(const TreeParameters& params, Real48 angle, Real48 previous) {
  return Abs(LoadReal48(angle) - LoadReal48(previous)) > LoadReal48(params.minangle);
}

// The draws whose angle lies far enough from `previous`: every draw at or
// below `low` and every draw at or above `high`. Every step from a draw to
// its stored angle, and on to the angle's difference from `previous`, is a
// rounded operation and so monotonic; |difference| > minangle is therefore
// difference < -minangle, true for the lowest draws, or difference >
// minangle, true for the highest.
struct PassingDraws {
  int low = -1;
  int high = 0;
  bool Passes(int draw) const { return draw <= low || draw >= high; }
};

PassingDraws FindPassingDraws(const TreeParameters& params, const ThousandthsTable& thousandths,
                              Real48 parent, Real48 previous) {
  const Extended minangle = LoadReal48(params.minangle);
  auto difference = [&](int draw) {
    return LoadReal48(AngleOf(params, thousandths.Of(draw), parent)) - LoadReal48(previous);
  };
  const int count = AngleDrawCount(params);
  PassingDraws passing{-1, count};
  // The last draw below -minangle, and the first above minangle.
  for (int first = 0, last = count - 1; first <= last;) {
    int middle = first + (last - first) / 2;
    if (difference(middle) < -minangle) {
      passing.low = middle;
      first = middle + 1;
    } else {
      last = middle - 1;
    }
  }
  for (int first = 0, last = count - 1; first <= last;) {
    int middle = first + (last - first) / 2;
    if (difference(middle) > minangle) {
      passing.high = middle;
      last = middle - 1;
    } else {
      first = middle + 1;
    }
  }
  return passing;
}

// What a grown segment passes to its children, and where its child loop is.
struct Frame {
  Real48 nx, ny, nz;  // start point of every child
  Real48 len;         // length of every child
  Real48 a, b;        // this segment's angles
  Real48 prevA, prevB;
  uint8_t branches;  // children to grow, after the branch limit
  uint8_t grown;     // children grown so far
};

struct Grower {
  const TreeParameters& params;
  const ThousandthsTable thousandths;
  std::string record;
  std::vector<Frame> stack;

  // Steps 1 to 6 for one segment. Returns whether it has children, which are
  // then described by `frame`.
  bool Segment(Real48 x, Real48 y, Real48 z, Real48 len, Real48 a, Real48 b, uint8_t branches,
               Frame& frame) {
    // 1. The division factor, drawn for every segment, leaf or not.
    const Real48 divisionFactor =
        StoreReal48(thousandths.Draw(params.factorSteps) + LoadReal48(params.minfactor));
    // 2. End point, and the children's start point at 95 %.
    const Extended length = LoadReal48(len);
    const SineAndCosine angleA = SinCos(LoadReal48(a));
    const SineAndCosine angleB = SinCos(LoadReal48(b));
    const Extended sinA = angleA.sin;
    const Extended up = angleA.cos * angleB.cos;
    const Extended sinB = angleB.sin;
    const Real48 ex = StoreReal48(LoadReal48(x) + sinA * length);
    const Real48 ey = StoreReal48(LoadReal48(y) + up * length);
    const Real48 ez = StoreReal48(LoadReal48(z) + sinB * length);
    frame.nx = StoreReal48(LoadReal48(x) + (sinA * length) * kNinetyFivePercent);
    frame.ny = StoreReal48(LoadReal48(y) + (up * length) * kNinetyFivePercent);
    frame.nz = StoreReal48(LoadReal48(z) + (sinB * length) * kNinetyFivePercent);
    // 3. Exactly one record.
    const Extended stop = LoadReal48(params.stoplength);
    const bool leaf = !(stop < length);
    if (leaf) {
      LeafRecord(params, x, y, z, len, a, b, record);
      AppendLeafRecord(record);
    } else {
      BranchRecord(params, x, y, z, ex, ey, ez, len, divisionFactor, record);
      AppendBranchRecord(record);
    }
    // 4. Colour, and at most two children once the segment is short.
    const Extended maxfactor = LoadReal48(params.maxfactor);
    const Extended shortBranch = stop * maxfactor;
    uint8_t colour;
    if (shortBranch < length && !(shortBranch * maxfactor * maxfactor * maxfactor <= length)) {
      colour = BranchColour;
      if (branches > 2) branches = 2;
    } else if (stop < length) {
      colour = BranchColour;
    } else {
      colour = LeafColour;
    }
    // 5. The children's length.
    frame.len = StoreReal48(length / LoadReal48(divisionFactor));
    // 6. The views.
    DrawSegmentViews(params, x, y, z, ex, ey, ez, colour);
    frame.a = a;
    frame.b = b;
    frame.branches = branches;
    frame.grown = 0;
    return !leaf;
  }

  // Draws the next child's angles into (na, nb), retrying for every child
  // after the first until both differ enough from the previous child's.
  void DrawChildAngles(const Frame& parent, Real48& na, Real48& nb) {
    na = DrawAngle(params, thousandths, parent.a);
    nb = DrawAngle(params, thousandths, parent.b);
    if (parent.grown == 0) return;
    uint64_t pairs = 1;
    for (; pairs < kRetriesBeforeCheck; ++pairs) {
      if (FarEnough(params, na, parent.prevA) && FarEnough(params, nb, parent.prevB)) return;
      na = DrawAngle(params, thousandths, parent.a);
      nb = DrawAngle(params, thousandths, parent.b);
    }
    if (FarEnough(params, na, parent.prevA) && FarEnough(params, nb, parent.prevB)) return;
    // Many pairs have failed: find which draws pass at all, and go on testing
    // the draws themselves against those, the same test without the
    // arithmetic, so that even a long search stays quick.
    const PassingDraws passA = FindPassingDraws(params, thousandths, parent.a, parent.prevA);
    const PassingDraws passB = FindPassingDraws(params, thousandths, parent.b, parent.prevB);
    const int count = AngleDrawCount(params);
    if (passA.low < 0 && passA.high >= count) FailWith(kAngleRetryMessage);
    if (passB.low < 0 && passB.high >= count) FailWith(kAngleRetryMessage);
    const uint16_t steps = static_cast<uint16_t>(params.angleSteps);
    for (; pairs < kPairsInStreamCycle; ++pairs) {
      const int drawA = RandomBelow(steps);
      const int drawB = RandomBelow(steps);
      if (passA.Passes(drawA) && passB.Passes(drawB)) {
        na = AngleOf(params, thousandths.Of(drawA), parent.a);
        nb = AngleOf(params, thousandths.Of(drawB), parent.b);
        return;
      }
    }
    FailWith(kAngleRetryMessage);
  }

  // Step 7 for the whole tree, depth first, with the pending child loops on
  // an explicit stack so that deep trees cannot exhaust the process stack.
  void Grow(Real48 x, Real48 y, Real48 z, Real48 len, Real48 a, Real48 b, uint8_t branches) {
    Frame frame;
    if (!Segment(x, y, z, len, a, b, branches, frame)) return;
    stack.push_back(frame);
    while (!stack.empty()) {
      Frame& parent = stack.back();
      if (parent.grown == parent.branches) {
        stack.pop_back();
        continue;
      }
      Real48 na, nb;
      DrawChildAngles(parent, na, nb);
      parent.prevA = na;
      parent.prevB = nb;
      ++parent.grown;
      if (stack.size() >= static_cast<size_t>(kMaxGrowthDepth)) {
        RuntimeError(kErrorStackOverflow, place::kGrowthDepth);
      }
      Frame child;
      if (Segment(parent.nx, parent.ny, parent.nz, parent.len, na, nb, parent.branches, child)) {
        stack.push_back(child);  // `parent` is not used after this
      }
    }
  }
};

}  // namespace

void CheckAngleSpread(const TreeParameters& params) {
  // Branches only ever lowers on the way down, so with one child per
  // segment no second angle is ever drawn, and nothing can fail.
  if (params.branches < 2) return;
  const int count = params.angleSteps & 0xFFFF;
  const Extended minangle = LoadReal48(params.minangle);
  // Every draw is the same angle, so two draws never differ.
  if (count <= 1 && !(minangle < ExtendedFromInt(0))) FailWith(kAngleSpreadMessage);
  // The widest difference of two draws is short of minangle by more than the
  // rounding of the stored angles could ever make up; closer cases are
  // settled at the branch where they arise.
  const Extended widest = ExtendedFromInt(count - 1) / ExtendedFromInt(1000);
  const Extended roundingAllowance = ExtendedFromInt(1) / ExtendedFromInt(1 << 20);
  if (count > 1 && widest + roundingAllowance < minangle) FailWith(kAngleSpreadMessage);
  // Beyond half the spread, a first child drawn near the middle leaves no
  // angle far enough away for the next one: such a tree may stop there.
  if (count > 1 && !(minangle < widest / ExtendedFromInt(2))) ConsoleLine(kAngleSpreadWarning);
}

void GrowBranch(const TreeParameters& params, Real48 x, Real48 y, Real48 z, Real48 len, Real48 a,
                Real48 b, uint8_t branches) {
  Grower grower{params, ThousandthsTable(params), {}, {}};
  grower.Grow(x, y, z, len, a, b, branches);
}

}  // namespace sylvaxis
