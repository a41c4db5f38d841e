/*
 * Runs the pipeline from the trunk and raises the fault it returns, if any, on the calling thread.
 */
#include "growth/grow_branch.h"

#include <optional>

#include "ending/fault.h"
#include "growth/pipeline.h"

namespace sylvaxis {

void GrowBranch(RunContext& context, const TreeParameters& params, Real48 x, Real48 y, Real48 z,
                Real48 len, Real48 a, Real48 b, uint8_t branches) {
  // An empty optional means the whole tree was grown.
  if (const std::optional<Fault> fault = GrowInPipeline(
          context, params, {x, y, z, len, a, b, branches}, GrowthThreads(context.threads))) {
    RaiseFault(*fault);
  }
}

}  // namespace sylvaxis
