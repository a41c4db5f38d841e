// The grower's decisions: for every segment, in the order of the random
// stream, its division factor, whether it is a leaf, its colour and branch
// limit, its children's length and their angles (with the retries of every
// later child). They depend on lengths, angles and draws alone, never on
// positions, so they are made on their own, ahead of the geometry, and
// handed on as compact segment plans in record order.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ending/fault.h"
#include "numbers/real48.h"
#include "params/tree_parameters.h"

namespace sylvaxis {

// One decided segment, in record order.
struct SegmentPlan {
  Real48 len;             // this segment's length
  Real48 a, b;            // its angles; where the decisions leave them for
                          // later (anglesLater), the trunk's alone
  Real48 divisionFactor;  // divides len into the children's length
  int32_t depth;          // 0 for the trunk, its children 1, ...
  uint16_t drawA, drawB;  // the draws of its angles (not the trunk's)
  uint8_t colour;         // in the preview
  bool leaf;              // a leaf record, and no children
};

// The steps of one segment, in the order the grower takes them; a fault is
// placed by its record and its step, and the first in that order is the one
// the run reports. The angles of a child (and the depth test) come before
// anything of its own segment.
enum SegmentStep : int {
  kStepAngles = 0,    // the child's angles, drawn and retried; the depth limit
  kStepFactor = 1,    // the division factor
  kStepPosition = 2,  // end point and children's start point
  kStepRecord = 3,    // the record's text and its line in the part file
  kStepLimit = 4,     // colour and branch limit
  kStepLength = 5,    // the children's length
  kStepViews = 6,     // the three views
};

// A fault with the record it belongs to (counted from 0, the trunk) and the
// step of that record at which it arose.
struct RecordFault {
  int64_t record = 0;
  int step = 0;
  Fault fault;
};

// Whether a fault at (record, step) comes before `other` in the run.
inline bool Precedes(int64_t record, int step, const std::optional<RecordFault>& other) {
  return !other || record < other->record || (record == other->record && step < other->step);
}

// Every draw D(n) as thousandths, D / 1000, for the draws the run can make:
// the same quotients, divided once each instead of once per draw.
struct ThousandthsTable {
  std::vector<Extended> quotients;
  explicit ThousandthsTable(const TreeParameters& params);
  Extended Of(int draw) const { return quotients[static_cast<size_t>(draw)]; }
};

// What a decided segment passes to its children, and where its child loop is.
struct DecisionFrame {
  Real48 len;   // length of every child
  Real48 a, b;  // this segment's angles
  Real48 prevA, prevB;
  uint16_t prevDrawA, prevDrawB;  // the draws that gave prevA and prevB
  uint16_t drawA, drawB;          // the draws of a and b
  uint8_t branches;               // children to grow, after the branch limit
  uint8_t grown;                  // children grown so far
  bool smallAngles;               // a and b within the bounds of the sibling gap
  bool anglesKnown;               // a and b are formed (anglesLater forms them late)
};

// The decisions of one tree, made a batch at a time.
struct Decisions {
  const TreeParameters& params;
  uint32_t& randomSeed;  // the run's stream, which the decisions alone advance
  ThousandthsTable thousandths;
  std::vector<DecisionFrame> stack;
  Real48 trunkLength, trunkA, trunkB;
  uint8_t trunkBranches;
  // The bounds of the branch limit, stoplength x maxfactor and that times
  // maxfactor^3, formed left to right as every segment would form them.
  Extended shortBranch, longBranch;
  // Whether storing some division factor could overflow, so that every
  // segment's must be stored, a leaf's too.
  bool factorMayFault = true;
  // The stored division factor of every factor draw, formed once; empty
  // when storing one could fault, which must then happen at its segment.
  std::vector<Real48> factors;
  // The sibling gap (SiblingDrawGap), 0 where there is none, and the first
  // state of the stream that gives each draw of the angle steps, 0 to
  // their count: a run of draws is a run of states.
  int siblingGap = 0;
  std::vector<uint64_t> firstStateOfDraw;
  // Where every later child is settled on the sibling gap and every angle
  // of the tree lies within its bounds (the proof is beside the
  // constructor), no decision needs a stored angle: the decisions then
  // keep the draws alone, and each batch's angles are formed apart from the
  // decisions (FormAngles) from those of the path it begins on
  // (AnglesOfPath). deepest bounds the depth of every segment.
  bool anglesLater = false;
  int deepest = 0;
  int64_t decided = 0;  // records planned so far
  bool finished = false;

  Decisions(const TreeParameters& treeParams, uint32_t& seed, Real48 len, Real48 a, Real48 b,
            uint8_t branches);
};

// Plans up to `capacity` further segments into `plans` and returns how many.
// Fewer means the tree is complete or a fault arose: `fault` then holds it,
// and the record it belongs to is the last one returned. Nothing is planned
// after a fault or the end of the tree.
int DecideSegments(Decisions& decisions, SegmentPlan* plans, int capacity,
                   std::optional<RecordFault>& fault);

// Where the angles are formed later: the stored angles of the segments on
// the path the next batch begins on, from the trunk (depth 0) to the
// deepest open segment, into pathA and pathB (room for deepest + 1 each).
void AnglesOfPath(Decisions& decisions, Real48* pathA, Real48* pathB);

// What forming a child's angle from its draw reads: apart from the
// decisions' own record, which their thread writes at every segment, so
// that the threads forming angles do not share its lines.
struct AngleSteps {
  Real48 halfSpread;
  const Extended* thousandths;  // the draws' thousandths (the decisions' table)
};
AngleSteps AngleStepsOf(const Decisions& decisions);

// A child's stored angle for a draw, from its parent's.
Real48 ChildAngle(const AngleSteps& steps, int draw, Real48 parent);

// Forms the stored angles of a batch's plan from its parent's on the path:
// the path the batch began on (AnglesOfPath), with every plan of the batch
// before it put on it, in record order, as this puts the plan on it.
void FormAngles(const AngleSteps& steps, SegmentPlan& plan, Real48* pathA, Real48* pathB);

// The draws of a child's angle that are far enough from the previous
// child's: every draw at or below `low` and every draw at or above `high`.
struct PassingDraws {
  int low = -1;
  int high = 0;
  bool Passes(int draw) const { return draw <= low || draw >= high; }
};

// The passing draws for a child of the segment with angle `parent` whose
// previous sibling has the angle `previous`. Exact: the boundaries are
// estimated from the angle's near-linear dependence on the draw and then
// confirmed by evaluating the stored angle next to them.
PassingDraws FindPassingDraws(const TreeParameters& params, const ThousandthsTable& thousandths,
                              Real48 parent, Real48 previous);

// The angle test of a later child on its draw alone. Where the parent's
// angles are within 2^10 (as its frame's smallAngles tells), a draw passes
// exactly when it is at least this gap from the previous sibling's draw, and
// every nearer one fails; 0 when the halfSpread, the minangle or the
// closeness of 1000 x minangle to an integer leave no such gap (the proof is
// beside the definition).
int SiblingDrawGap(const TreeParameters& params);

// What the integer draw alone tells of a later child's angle test,
// |angle - previous| > minangle: every draw below `low` and every draw
// above `high` passes, every other draw fails, except the draws at `low`
// and at `high` themselves, too close to a boundary to tell, whose stored
// angle decides.
struct AngleEdges {
  int low = 0;
  int high = 0;
  bool Sure(int draw) const { return draw != low && draw != high; }
  bool Passes(int draw) const { return draw < low || draw > high; }  // a sure draw's result
};

// The edges for a child of the segment with angle `parent` whose previous
// sibling has the angle `previous`, from a few operations and no stored
// angle; nothing when an angle is too large for the bounds that make them
// exact (the proof is beside the definition).
std::optional<AngleEdges> EstimateAngleEdges(const TreeParameters& params, Real48 parent,
                                             Real48 previous);

}  // namespace sylvaxis
