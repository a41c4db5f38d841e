// The trees of a forest as they stand in its folder: which are complete, what
// each was grown from, and what its scene file holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "forest/planned_forest.h"
#include "forest/tree_definition.h"
#include "params/tree_parameters.h"

namespace sylvaxis::forest {

// How many records a scene file holds and where their points reach, read
// by the scene reader.
struct SceneExtent {
  long long branches = 0;
  long long leaves = 0;
  // The box of every branch's two end points and every leaf's anchor point,
  // each bound as the scene file writes the number (cone radii and leaf
  // shapes reach a little beyond it).
  std::string low[3];
  std::string high[3];
  // In thousandths of a unit: the farthest of those points from the trunk's
  // axis along x or z, and the highest.
  int64_t crownRadius = 0;
  int64_t top = 0;
};

struct GrownTree {
  long k = 0;
  TreeParameters params;  // as its parameter file sets them (before derivation)
  std::string sceneFile;
  std::string parameterFile;
  std::string meshFile;  // empty when there is no mesh beside it
  SceneExtent scene;
};

// True when `bytes` are tree `name`'s whole scene file: laid out as sylvaxis
// lays out a scene, every record read into `summary`, both part headers and
// the closing declaration naming `name`, and the closing line last.
bool SceneOfTree(const std::string& bytes, const std::string& name, SceneExtent& summary);

// The same test of the scene file at `path`.
bool SceneFileOfTree(const std::filesystem::path& path, const std::string& name);

// True when the mesh file is one its reader would take whole: a .glb whose
// header, length and chunks agree with the file's size; an .obj with
// sylvaxis-mesh's header, its .mtl beside it, and a face as its last line.
// A .glb must have been made with exactly the options `options` (the forest's
// --mesh-option words): one made with others is not the tree's mesh.
bool MeshFileComplete(const std::filesystem::path& path, const std::string& format,
                      const std::vector<std::string>& options = {});

// The one test of a complete tree, for the resume check and the assembler
// alike: tree k's parameter file holds exactly the bytes it is grown from,
// its scene file is tree k's (SceneOfTree), and, when `meshFormat` is not
// empty, its mesh is complete. Fills `summary` from the scene.
bool ReadCompleteTree(const std::filesystem::path& out, const TreeDefinition& definition, long k,
                      const std::string& meshFormat, const std::vector<std::string>& meshOptions,
                      SceneExtent& summary);

bool TreeComplete(const std::filesystem::path& out, const TreeDefinition& definition, long k,
                  const std::string& meshFormat, const std::vector<std::string>& meshOptions);

// Where each of trees 1 to `count` stands in `out` (read on every CPU).
enum class TreeState {
  kIncomplete,   // missing, or not whole: grown again
  kMeshMissing,  // complete but for its mesh in `meshFormat`
  kComplete,
};
std::vector<TreeState> TreeStates(const std::filesystem::path& out,
                                  const TreeDefinition& definition, long count,
                                  const std::string& meshFormat,
                                  const std::vector<std::string>& meshOptions);

// Tree numbers in rising order as "3, 7 to 9 and 466 to 1000": every one of
// them, in runs, the first 20 runs and then how many more.
std::string NumberList(const std::vector<long>& numbers);

// The forest that `folder` holds, read back from its trees' files alone.
struct FoundForest {
  TreeDefinition definition;
  long count = 0;
  std::vector<GrownTree> trees;  // trees 1 to count
  std::vector<long> missing;     // the trees that are missing or incomplete
};

// Reads every planned tree from `folder`, each by the test of a complete
// tree with the planned mesh. Refuses, naming each, the trees that are
// missing or incomplete (all are listed in `forest.missing`). The trees' parameter files are read
// by the same reader as sylvaxis's, which ends the run with its own message on a file it refuses.
Refusal ReadForest(const std::filesystem::path& folder, const PlannedForest& planned,
                   FoundForest& forest);

}  // namespace sylvaxis::forest
