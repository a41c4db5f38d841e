#include "growth/grow_branch.h"

#include <algorithm>
#include <string>
#include <vector>

#include "driver/console.h"
#include "driver/runtime_error.h"
#include "numbers/random.h"
#include "preview/palette.h"
#include "preview/views.h"
#include "scene/part_files.h"
#include "scene/records.h"

namespace sylvaxis {

namespace {

// The extended value nearest to 0.95: children start 95 % of the way along.
const Extended kNinetyFivePercent =
    ExtendedFromBits({false, 0x3FFE, 0xF333333333333333ULL});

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
};

Real48 DrawAngle(const TreeParameters& params, const ThousandthsTable& thousandths,
                 Real48 parent) {
  return StoreReal48(LoadReal48(parent) + thousandths.Draw(params.angleSteps) -
                     LoadReal48(params.halfSpread));
}

bool FarEnough(const TreeParameters& params, Real48 angle, Real48 previous) {
  return Abs(LoadReal48(angle) - LoadReal48(previous)) > LoadReal48(params.minangle);
}

// Whether any draw at all could give an angle far enough from `previous`.
// Every step from a draw to its stored angle is a rounded operation and so
// monotonic; the distance from `previous` is therefore largest at the first
// or the last draw, and those two decide.
bool SomeDrawFarEnough(const TreeParameters& params, Real48 parent, Real48 previous) {
  const int count = params.angleSteps & 0xFFFF;
  for (int draw : {0, count == 0 ? 0 : count - 1}) {
    Real48 angle = StoreReal48(LoadReal48(parent) +
                               ExtendedFromInt(draw) / ExtendedFromInt(1000) -
                               LoadReal48(params.halfSpread));
    if (FarEnough(params, angle, previous)) return true;
  }
  return false;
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
    const Extended sinA = Sin(LoadReal48(a));
    const Extended up = Cos(LoadReal48(a)) * Cos(LoadReal48(b));
    const Extended sinB = Sin(LoadReal48(b));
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
    while (!(FarEnough(params, na, parent.prevA) && FarEnough(params, nb, parent.prevB))) {
      if (pairs == kRetriesBeforeCheck &&
          (!SomeDrawFarEnough(params, parent.a, parent.prevA) ||
           !SomeDrawFarEnough(params, parent.b, parent.prevB))) {
        FailWith(kAngleRetryMessage);
      }
      if (pairs == kPairsInStreamCycle) FailWith(kAngleRetryMessage);
      na = DrawAngle(params, thousandths, parent.a);
      nb = DrawAngle(params, thousandths, parent.b);
      ++pairs;
    }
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
}

void GrowBranch(const TreeParameters& params, Real48 x, Real48 y, Real48 z, Real48 len, Real48 a,
                Real48 b, uint8_t branches) {
  Grower grower{params, ThousandthsTable(params), {}, {}};
  grower.Grow(x, y, z, len, a, b, branches);
}

}  // namespace sylvaxis
