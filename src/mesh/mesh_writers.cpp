/*
 * Derives the part, material and source names the mesh writers share from the scene's summary or
 * path, and holds their batch sizing and number text.
 */
#include "mesh/mesh_writers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "mesh/number_chars.h"

namespace sylvaxis::mesh {

std::string BranchPartName(const SceneSummary& scene) {
  return scene.name + "Branches";
}

std::string LeafPartName(const SceneSummary& scene) {
  return scene.leafObject.empty() ? scene.name + "Leaves" : scene.leafObject;
}

std::string BarkMaterialName(const SceneSummary& scene) {
  return scene.name + "Bark";
}

// For a scene "Oak" without a leaf object this gives "OakLeaf" beside LeafPartName's "OakLeaves";
// with one, part and material share its name.
std::string LeafMaterialName(const SceneSummary& scene) {
  return scene.leafObject.empty() ? scene.name + "Leaf" : scene.leafObject;
}

// Cuts after the last slash, so "trees/oak.inc" gives "oak.inc" and a path ending in a slash gives
// "".
std::string SourceName(const std::string& scenePath) {
  const size_t slash = scenePath.rfind('/');
  return slash == std::string::npos ? scenePath : scenePath.substr(slash + 1);
}

size_t ConversionBatchRecords(const Conversion& c) {
  const Tessellation& t = c.tessellation;
  return BatchRecords(t.room);
}

// The limit is fixed at 16, so the caller must have that much room at `at` whatever v is.
char* PutNumber(char* at, float v) {
  return WriteShortestFloat(at, at + 16, v).ptr;
}

}  // namespace sylvaxis::mesh
