// The bark set sylvaxis-mesh draws (--bark=drawn): a tile of bark in three
// images, drawn from one height field of vertical ridges broken into plates,
// the same tile on every side so that it repeats without a seam:
//
//   colour     the bark's display colour, darker in the furrows and paler
//              on the ridges (sRGB, glTF's base colour texture)
//   normal     the height field's slopes as a tangent-space normal map, +x
//              to the image's right and +y to its top, as glTF reads one
//   occlusion  R: ambient occlusion (the furrows darker), G: roughness (the
//              furrows rougher), B: metallic 0; glTF's occlusion and
//              metallic-roughness textures, one image for both
//
// Only arithmetic and square roots draw it, so the images are the same bytes
// on every machine.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/materials.h"

namespace sylvaxis::mesh {

// The tile: twice as tall as it is wide, as the bark's ridges run along a
// branch; the mesh gives it the trunk's circumference around (DrawnBarkTile).
inline constexpr int kBarkImageWidth = 256;
inline constexpr int kBarkImageHeight = 512;
// Ridges across the tile's width.
inline constexpr int kBarkRidges = 7;

// Each image as 8-bit RGB rows from the top.
struct BarkPixels {
  std::vector<uint8_t> colour, normal, occlusion;
};
BarkPixels DrawBark(const Colour& display);

// The three as PNG files' bytes.
struct BarkImages {
  std::vector<unsigned char> colour, normal, occlusion;
};
BarkImages BarkPngs(const Colour& display);

}  // namespace sylvaxis::mesh
