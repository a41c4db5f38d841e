// The tangents a normal map needs (glTF's TANGENT, given with the drawn
// bark's normal map so that no viewer has to make its own): at each vertex
// of a piece, the direction of increasing u on the surface, made square to
// the normal, and in w the handedness: the normal crossed with the tangent,
// times w, points up the image (towards decreasing v, as glTF counts v down
// the image), as glTF reads a normal map's +y.
#pragma once

#include "mesh/geometry.h"

namespace sylvaxis::mesh {

struct Tangent {
  float value[4];
};

// Fills out[0 .. piece.vertices) from the piece's vertices and triangles:
// each vertex takes the sum of its triangles' directions of u and v. A
// vertex whose triangles give no direction (a disc's centre, a pole) takes
// any direction square to its normal.
void PieceTangents(const Vertex* vertices, const Piece& piece, Tangent* out);

}  // namespace sylvaxis::mesh
