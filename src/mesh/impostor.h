// The impostor, the last level of detail (--lod's NAME_LOD3): two crossed
// quads, one facing the front (glTF's +Z, where POV-Ray's camera stands) and
// one the side (+X), each showing a picture of the tree seen from there. The
// pictures are drawn here from level 0's own triangles, with its materials'
// colours (and their images, sampled where the parts have them), by a small
// rasteriser whose arithmetic is integer wherever a result could depend on
// rounding: the same scene and options give the same pixels on every
// machine and thread count.
//
//   image    one picture of 2 cells side by side, the front's on the left,
//            the side's on the right, each kImpostorHeight pixels tall and
//            as wide as the tree's aspect gives (a power of two, so that
//            the image mipmaps everywhere), framed on level 0's bounds
//            widened by a transparent pixel on every side
//   sample   4 x 4 a pixel; a sample's position is 1/16 of a sample's side
//            (vertices rounded onto that grid), its depth 20 bits of the
//            tree's depth, a triangle's cover found by integer edge
//            functions and its depth and texture coordinates interpolated by
//            integer barycentric weights; the nearest triangle wins, the
//            first of the scene's order where two are as near
//   colour   each triangle's material colour (display values) or its
//            image's nearest texel, times a shade from its face normal turned
//            towards the viewer: 0.6 + 0.4 max(0, n . l) for a light from the
//            viewer's upper left, rounded to 1/255; a texel whose alpha is
//            below 1/2 (the masks' cutoff) covers nothing
//   pixel    the mean colour of its covered samples, its alpha their share;
//            an empty pixel takes the mean of its covered neighbours, over up
//            to kImpostorBleed rings, then the picture's mean colour, so that
//            filtering brings no dark fringe
//
// The quads cross on the trunk's axis (the first branch's base; the bounds'
// middle for a tree without branches), each spanning its picture's frame.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/geometry.h"
#include "mesh/mesh_writers.h"

namespace sylvaxis::mesh {

struct Levels;

inline constexpr int kImpostorHeight = 256;
inline constexpr int kImpostorBleed = 8;

// A part's image as the rasteriser samples it: 8-bit RGBA rows from the top;
// repeated (bark) or clamped at its edges (a leaf). No pixels: the part's
// flat colour.
struct ImpostorTexture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  bool repeat = false;
};

struct Impostor {
  int cellWidth = 0;            // pixels of each picture across; the image is twice as wide
  int height = 0;               // its rows
  std::vector<uint8_t> pixels;  // RGBA rows from the top
  // The frame in glTF's axes (y up, after --scale): x and z across the front
  // and side pictures, y up both; and where the quads cross.
  double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
  double cross[2] = {0, 0};  // x, z
};

// Draws the pictures from level 0's pieces, reading the scene once for the
// bounds and once for each picture. Textures: bark, leaf.
Impostor DrawImpostor(const Conversion& c, const Levels& l, const ImpostorTexture& bark,
                      const ImpostorTexture& leaf);

// The quads' piece (8 vertices, 4 triangles) and their vertices in the
// conversion's axes: u across the image (0 to 1/2 the front, 1/2 to 1 the
// side), v from the top (0) down, as glTF reads images.
const Piece& ImpostorPiece();
void ImpostorVertices(const Impostor& m, Axes axes, Vertex out[8]);

// The wind data of the quads' vertices: distance 0 at their foot and 1 at
// their top, as a tree's main sway bends it; no depth, phase or flutter.
void ImpostorWindColours(WindColour out[8]);

}  // namespace sylvaxis::mesh
