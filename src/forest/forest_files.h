// The three files that make a folder of trees a forest:
//   forest.inc    includes every tree file, in tree order
//   forest.pov    a complete POV-Ray 3.7 scene: the trees on a ground, each
//                 tree file read once and its object placed many times,
//                 the camera and the light framed from the ground
//   forest.json   each tree's parameters, seed, files, record counts and
//                 bounds, and each instance's placement
// Each is written whole under a unique name beside itself, synced and
// renamed into place.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "forest/forest_trees.h"
#include "forest/placement.h"

namespace sylvaxis::forest {

std::string ForestIncludeText(const FoundForest& forest);
std::string ForestSceneText(const FoundForest& forest, const Ground& ground,
                            const std::vector<Instance>& instances);
std::string ForestManifestText(const FoundForest& forest, const Ground& ground,
                               const std::vector<Instance>& instances);

// Places the forest's instances and writes its three files into `folder`;
// removes the folder's work folder when nothing is left in it. Refuses a
// forest that cannot be placed or written.
Refusal WriteForestFiles(const std::filesystem::path& folder, const FoundForest& forest,
                         const PlacementRequest& request);

}  // namespace sylvaxis::forest
