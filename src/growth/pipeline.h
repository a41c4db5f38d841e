// The grower as a pipeline of stages over numbered batches of segments, in
// record order:
//
//   decisions   one thread      factor, leaf, limit, length, child angles
//   shape       any worker      sine and cosine, the direction times length
//   placing     the main thread positions, the views (drawn only when shown
//                               or saved), the live preview
//   text        any worker      both record kinds, into fixed-layout slots
//   writing     one thread      the records, in order, into the part files
//
// Only the decisions and the positions form chains; the rest of a segment's
// work depends on its batch alone. Batches come from a fixed pool, so a slow
// stage makes the others wait instead of memory grow. A fault is caught at
// its record and carried with the batch as a value; each later stage does
// for that record only the steps that come before it and nothing after, and
// the writer hands it back once every earlier record is in the part files:
// the files then hold what a run on one thread leaves.
#pragma once

#include <optional>

#include "ending/fault.h"
#include "growth/run_context.h"
#include "numbers/real48.h"
#include "params/tree_parameters.h"
#include "platform/cpus.h"

namespace sylvaxis {

// The threads a run uses: those `asked` for (what SYLVAXIS_THREADS says,
// platform/cpus.h), or for 0 eight or the usable CPUs, whichever is fewer.
// 1 runs every stage on the calling thread.
int GrowthThreads(int asked);

// Where growth starts: the trunk of length `len` and angles (a, b) at
// (x, y, z), with `branches` children at each fork.
struct BranchStart {
  Real48 x, y, z;
  Real48 len, a, b;
  uint8_t branches;
};

// Grows the whole tree from `start` with `threads` threads in all. Returns
// the first fault in record order, if any, having written every record
// before it.
std::optional<Fault> GrowInPipeline(RunContext& context, const TreeParameters& params,
                                    const BranchStart& start, int threads);

}  // namespace sylvaxis
