// Grows trees in the forest's own threads, through the grower's re-entrant
// run (growth/tree_run.h), with the contract of RunTrees (tree_runner.h):
// each tree in its own work folder OUT/work/k, on one grower thread of its
// own, at most `jobs` at once; its console lines in console.txt and its
// report in report.txt, as a sylvaxis process would leave them; a complete
// tree's files moved into the output folder by FinishTrees; a failed tree's
// work folder kept, and the others go on. With a mesh format each grown tree
// is then converted by a sylvaxis-mesh process in its work folder. SIGINT,
// SIGTERM or SIGHUP cancels the running trees (and ends their converters)
// and removes their work folders; the trees complete by then stay. No tree
// starts a process of its own, so none outlives the forest.
#pragma once

#include <vector>

#include "forest/tree_runner.h"

namespace sylvaxis::forest {

RunOutcome RunTreesInThreads(const RunSettings& settings, const std::vector<TreeTask>& tasks);

}  // namespace sylvaxis::forest
