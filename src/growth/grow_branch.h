// The grower's entry. Every segment, in depth-first order, has its division
// factor drawn, its end computed, its record written and its views drawn,
// and its children grown at random angles from 95 % of its length; the
// pipeline (growth/pipeline.h) spreads that work over threads, and its
// files and picture are those one thread makes.
#pragma once

#include <cstdint>

#include "growth/run_context.h"
#include "numbers/real48.h"
#include "params/tree_parameters.h"

namespace sylvaxis {

// Deepest chain of segments a tree may have; one level deeper ends the run
// with runtime error 202.
inline constexpr int kMaxGrowthDepth = 1 << 15;

inline constexpr const char* kAngleRetryMessage =
    "maxangle is too close to minangle: a branch found no child angles more than minangle "
    "apart";

// Grows the segment and its whole subtree into the context's part files and
// preview, on the threads it asks for (growth/pipeline.h); a fault is raised
// once every record before it is written. The run calls it once for the
// trunk: GrowBranch(context, params, 0, 0, 0, startlength, 0, 0, branches).
void GrowBranch(RunContext& context, const TreeParameters& params, Real48 x, Real48 y, Real48 z,
                Real48 len, Real48 a, Real48 b, uint8_t branches);

}  // namespace sylvaxis
