// The images of a mesh's textures, through libpng: the leaf that
// sylvaxis-mesh draws for its cards, and the PNG files a user gives. Only the
// native sylvaxis-mesh links these (the Studio's engine has no libpng); the
// writers themselves take the images as bytes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "mesh/materials.h"

namespace sylvaxis::mesh {

// The drawn leaf: its width and height in pixels. A card is twice as long as
// it is wide, so the image is too, and a texel is square on the card.
inline constexpr int kLeafImageWidth = 128;
inline constexpr int kLeafImageHeight = 256;

// The leaf a card shows, as 8-bit RGBA rows from the top (the tip) down to
// the stalk: a pointed outline filled with the display colour, a paler
// midrib from the stalk nearly to the tip, and transparent around it (its
// colour there is the leaf's too, so that filtering brings no dark fringe).
// The outline's edge is smoothed in its alpha. Its half-width at height y
// (-1 at the stalk, 1 at the tip, the card's section) is 0.9 (1 - y^2) of
// the card's, which keeps it inside the hexagon of a crossed card as well.
std::vector<uint8_t> LeafPixels(const Colour& display);

// LeafPixels encoded as a PNG file's bytes.
std::vector<unsigned char> LeafPng(const Colour& display);

// 8-bit RGB rows from the top encoded as a PNG file's bytes, marked as sRGB
// when they are display colours (not for data such as a normal map).
std::vector<unsigned char> RgbPng(const std::vector<uint8_t>& pixels, int width, int height,
                                  bool display);

// What a PNG file's header says, once libpng has decoded every row.
struct PngFacts {
  unsigned width = 0, height = 0;
  bool alpha = false;  // an alpha channel or a transparent palette entry
};

// A PNG file that cannot be read or that libpng cannot decode whole: the
// message names the file and says why.
struct ImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The bytes of the PNG file at path, checked by decoding every row (one row
// held at a time). Throws ImageError when the file cannot be opened or read,
// is not a regular file, or is not a whole PNG.
std::vector<unsigned char> ReadPngFile(const std::string& path, PngFacts& facts);

// Decodes the PNG's bytes row by row; false (with why) when libpng cannot.
bool CheckPng(const std::vector<unsigned char>& bytes, PngFacts& facts, std::string& why);

}  // namespace sylvaxis::mesh
