// The built-in leaf's record as the scene reader makes it, at a scale of its
// own and untranslated: where the tests' leaves start.
#pragma once

#include "mesh/scene_reader.h"

namespace sylvaxis::mesh {

inline LeafRecord BuiltInLeaf(double scale) {
  LeafRecord leaf{};
  leaf.builtIn = true;
  for (int i = 0; i < 3; ++i) {
    leaf.centre[i] = kBuiltInCentre[i];
    leaf.shape[i] = kBuiltInShape[i];
  }
  leaf.radius = kBuiltInRadius;
  leaf.scale = scale;
  return leaf;
}

}  // namespace sylvaxis::mesh
