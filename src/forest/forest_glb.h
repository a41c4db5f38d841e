// forest.glb: the forest as one glTF 2.0 binary, from the trees' own .glb
// files (sylvaxis-mesh's). Each tree's mesh is in it once, its parts one
// primitive each with the tree's own materials, and every instance is a node
// under the root node "forest" that uses it, turned about y, scaled and
// placed as forest.pov places it: the one form of instancing every glTF
// reader takes, and one that Blender imports as linked duplicates. A tree
// written in levels of detail (nodes NAME_LOD0, NAME_LOD1...) keeps a mesh a
// level; each instance node uses the first level's and names the others in
// its extras ("lod"), so that an instance is one object to every reader
// (Blender imports 10,000 in seconds, where a child a level made 40,000
// objects). The images, samplers and textures the trees'
// materials name come with them, one copy a tree, or one copy of each that
// the trees share (ForestGlbLayout::sharedMaterials).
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
// renamed. Refuses a tree's .glb that cannot be read or a file that cannot
// be written.
// With gpuInstancing each tree with instances is one node instead, whose
// EXT_mesh_gpu_instancing attributes (TRANSLATION, ROTATION, SCALE, behind
// the trees' buffers) place its instances; a reader without the extension
// shows each tree once, at the origin.
// Split into cells: the ground cut into `cells` by `cells`, and each tree
// one node a cell that holds any of its instances, placed at the cell's
// centre, its instances placed from there: a viewer that culls by node
// draws only the cells in view. One cell is one node a tree, at the origin.
// sharedMaterials: the trees' materials, textures, samplers and images that
// are the same but for their names (those of one parameter file) are kept
// once, the images' bytes too, and a shared material is named after the
// forest's file (OakBark for Oak_1Bark, Oak_2Bark...).
struct ForestGlbLayout {
  bool gpuInstancing = false;
  long cells = 1;
  bool sharedMaterials = false;
  Ground ground;
};
Refusal WriteForestGlb(const std::filesystem::path& folder, const FoundForest& forest,
                       const std::vector<Instance>& instances, const ForestGlbLayout& layout);

}  // namespace sylvaxis::forest
