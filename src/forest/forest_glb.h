// forest.glb: the forest as one glTF 2.0 binary, from the trees' own .glb
// files (sylvaxis-mesh's). Each tree's mesh is in it once, its parts one
// primitive each with the tree's own materials, and every instance is a node
// under the root node "forest" that uses it, turned about y, scaled and
// placed as forest.pov places it: the one form of instancing every glTF
// reader takes, and one that Blender imports as linked duplicates. A tree
// written in levels of detail (nodes NAME_LOD0, NAME_LOD1...) keeps a mesh a
// level, and each instance node has one child a level, named after it
// (Oak_3#2_LOD0), the group of levels engines import. The images, samplers
// and textures the trees' materials name come with them, one copy a tree.
// The trees' buffers are copied piece by piece, never held whole.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "forest/forest_trees.h"
#include "forest/placement.h"

namespace sylvaxis::forest {

// Whether the forest has forest.glb: every tree has its .glb.
bool HasForestGlb(const FoundForest& forest);

// Writes folder/forest.glb under a temporary name beside it, synced and
// renamed. Returns the message for a tree's .glb that cannot be read or a
// file that cannot be written, or an empty text.
// With gpuInstancing each tree with instances is one node instead, whose
// EXT_mesh_gpu_instancing attributes (TRANSLATION, ROTATION, SCALE, behind
// the trees' buffers) place its instances; a reader without the extension
// shows each tree once, at the origin.
std::string WriteForestGlb(const std::filesystem::path& folder, const FoundForest& forest,
                           const std::vector<Instance>& instances, bool gpuInstancing);

}  // namespace sylvaxis::forest
