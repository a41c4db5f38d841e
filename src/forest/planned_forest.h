// The forest planned for an output folder, kept there as OUT/forest.plan:
// its definition, how many trees it has and the mesh format each needs. The
// folder's trees alone cannot tell how many were planned (a cancelled job
// leaves no trace of the trees it never started), so the assembler checks
// every planned tree against this record and the missing-only plan is made
// from it. Every plan and every built-in run writes it before its first tree
// starts; its text, ended by CR LF:
//
//   # sylvaxis-forest: the forest planned for this folder (...)
//   trees=1000
//   seed=4711
//   name=Oak
//   stem=oak
//   mesh=glb                (empty: no mesh)
//   meshoption=--lod        one line for each option of the trees' conversion,
//                           in order (none without options)
//   parameters=N            then the N bytes of the forest's parameter
//                           file before its last line
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "forest/forest_fault.h"
#include "forest/tree_definition.h"

namespace sylvaxis::forest {

struct PlannedForest {
  TreeDefinition definition;
  long count = 0;
  std::string meshFormat;                // "glb", "obj" or empty
  std::vector<std::string> meshOptions;  // every tree's conversion's, as ForestOptions has them
};

std::string PlannedForestText(const PlannedForest& planned);

// True when `bytes` are exactly the text of a planned forest (so a record
// that was edited, cut short or never ours is not taken); fills `planned`.
bool ParsePlannedForest(const std::string& bytes, PlannedForest& planned);

// Writes OUT/forest.plan whole (a temporary file, synced and renamed). It
// replaces only a record of ours: anything else at that name is refused and
// left as it stands.
Refusal WritePlannedForest(const std::filesystem::path& out, const PlannedForest& planned);

// Reads OUT/forest.plan. Refuses a folder that holds no record, or one that
// is not ours.
Refusal ReadPlannedForest(const std::filesystem::path& out, PlannedForest& planned);

}  // namespace sylvaxis::forest
