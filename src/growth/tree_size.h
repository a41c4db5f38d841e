// The least a tree can be, worked out from its parameters before it grows:
// every segment's children are at least its length over the largest
// division factor the draws can give, stored, so the levels of branches down
// to stoplength are at least those of that shortest descent, and each level
// has as many children a branch as the branch limit leaves it there. A tree
// whose least size cannot fit where its files go is refused, so that one
// value (branches=-1 is 255 children a segment) cannot fill a disk.
#pragma once

#include "growth/run_context.h"
#include "params/tree_parameters.h"

namespace sylvaxis {

// The counts stop here: a tree at least this large is beyond what a run
// counts its records in.
inline constexpr long long kMostRecordsCounted = 1LL << 62;

struct LeastTreeSize {
  // Levels of the shortest descent reach past the deepest chain a tree may
  // have: the run ends by itself with runtime error 202 on its first
  // descent, after few records, and nothing here applies.
  bool endsOnItsFirstDescent = false;
  long long records = 1;  // at most kMostRecordsCounted
  long long bytes = 0;    // of both part files' records, line ends included
};

// Needs the derived quantities.
LeastTreeSize LeastSizeOf(const TreeParameters& params);

// Refuses (FailWith) a tree whose least size passes the counts or does not
// fit the free space of the part files' folder and the scene's; says so
// before the prompt of a tree that may fit but is at least 100 MB.
void CheckTreeSize(RunContext& context, const TreeParameters& params);

}  // namespace sylvaxis
