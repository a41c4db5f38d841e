// The check of the angle spread, beside the parameters' own checks: it reads
// the derived quantities alone, so the grower and the forest (which refuses a
// file before any tree starts) call the same check without the forest
// linking the grower.
#pragma once

#include "ending/console.h"
#include "params/tree_parameters.h"

namespace sylvaxis {

inline constexpr const char* kAngleSpreadMessage =
    "maxangle is too close to minangle: no two child angles can differ by more than minangle";
inline constexpr const char* kAngleSpreadWarning =
    "sylvaxis: minangle is half of maxangle or more: a branch whose first child leans near the "
    "middle finds no angle for the next, and the run may stop there with an error";

// Refuses, before any file is written, parameters whose angle spread makes
// every later child's draw fail: the widest possible difference of two
// draws, (angleSteps - 1) / 1000, does not exceed minangle. Trees of one
// child per segment never draw a second angle and pass. Warns when minangle
// is half the spread or more, where a branch may find no angles. Reads
// branches, angleSteps and minangle, after DeriveQuantities.
void CheckAngleSpread(Console& console, const TreeParameters& params);

}  // namespace sylvaxis
