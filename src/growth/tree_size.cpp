#include "growth/tree_size.h"

#include <algorithm>
#include <string>

#include "ending/console.h"
#include "growth/grow_branch.h"
#include "numbers/extended.h"
#include "numbers/real48.h"
#include "scene/part_files.h"
#include "scene/records.h"

namespace sylvaxis {

namespace {

constexpr long long kMegabyte = 1000 * 1000;
constexpr long long kLargeTreeBytes = 100 * kMegabyte;

long long TimesAtMost(long long count, long long factor) {
  return count > kMostRecordsCounted / factor ? kMostRecordsCounted : count * factor;
}

std::string WhatToChange(const TreeParameters& params) {
  return "lower branches (" + std::to_string(params.branches) +
         " children a segment now) or startlength, or raise stoplength or minfactor";
}

}  // namespace

LeastTreeSize LeastSizeOf(const TreeParameters& params) {
  LeastTreeSize least;
  const Extended stop = LoadReal48(params.stoplength);
  const Extended maxfactor = LoadReal48(params.maxfactor);
  // The largest division factor a draw gives, stored as the grower stores it.
  const int widestDraw = std::max((params.factorSteps & 0xFFFF) - 1, 0);
  const Extended largest = LoadReal48(StoreReal48(
      ExtendedFromInt(widestDraw) / ExtendedFromInt(1000) + LoadReal48(params.minfactor)));
  // Below this length a branch has at most two children (the grower's test,
  // its products formed in the same order).
  const Extended limited = stop * maxfactor * maxfactor * maxfactor * maxfactor;
  const long long branches = params.branches;
  const long long recordBytes =
      static_cast<long long>(
          std::min(kBranchRecordLength, LeafRecordLength(LeafRecordOpening(params)))) +
      2;
  // A trunk of no positive length has only children that are longer still
  // than stoplength: it ends on its first descent.
  Extended length = LoadReal48(params.startlength);
  if (!(ExtendedFromInt(0) < length) && stop < length) {
    least.endsOnItsFirstDescent = true;
    return least;
  }
  long long level = 1;  // segments on the level of `length`
  long long records = 0;
  for (int depth = 1;; ++depth) {
    records = level > kMostRecordsCounted - records ? kMostRecordsCounted : records + level;
    // A level that may be leaves has no children counted.
    if (!(stop < length)) break;
    if (depth > kMaxGrowthDepth) {
      least.endsOnItsFirstDescent = true;
      return least;
    }
    level = TimesAtMost(level, limited <= length ? branches : std::min(branches, 2LL));
    // Stored as the grower stores a child's length: the store keeps the
    // order of lengths, so a child of a longer segment, or of a smaller
    // factor, is never shorter than this.
    length = LoadReal48(StoreReal48(length / largest));
  }
  least.records = records;
  least.bytes = TimesAtMost(records, recordBytes);
  return least;
}

void CheckTreeSize(RunContext& context, const TreeParameters& params) {
  const LeastTreeSize least = LeastSizeOf(params);
  if (least.endsOnItsFirstDescent) return;
  if (least.records >= kMostRecordsCounted || least.bytes >= kMostRecordsCounted) {
    FailWith("the tree has more records than a run can count (at least 2^62): " +
             WhatToChange(params));
  }
  // The scene holds both part files' records again.
  const RoomForFiles room = RoomForRun(context.parts, params.file);
  const long long onPartsDisk = least.bytes * (room.sceneOnPartsDisk ? 2 : 1);
  long long needed = -1;
  long long free = -1;
  if (room.partsFree >= 0 && onPartsDisk > room.partsFree) {
    needed = onPartsDisk;
    free = room.partsFree;
  } else if (!room.sceneOnPartsDisk && room.sceneFree >= 0 && least.bytes > room.sceneFree) {
    needed = least.bytes;
    free = room.sceneFree;
  }
  const std::string records = std::to_string(least.records);
  if (needed >= 0) {
    FailWith("the tree cannot fit on the disk: it has at least " + records +
             " records, which need at least " +
             std::to_string((needed + kMegabyte - 1) / kMegabyte) + " MB where " +
             std::to_string(free / kMegabyte) + " MB are free: " + WhatToChange(params));
  }
  if (least.bytes >= kLargeTreeBytes) {
    ConsoleLine(
        context.console,
        "sylvaxis: this tree has at least " + records + " records: at least " +
            std::to_string(least.bytes / kMegabyte) +
            " MB of part files, and as much again for the scene; a second Ctrl-C stops it at once");
  }
}

}  // namespace sylvaxis
