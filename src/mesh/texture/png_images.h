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

// 8-bit RGBA rows from the top, of width x height pixels, encoded as a PNG
// file's bytes (display colours, as the drawn leaf's).
std::vector<unsigned char> RgbaPng(const std::vector<uint8_t>& pixels, int width, int height);

// The largest image whose pixels are decoded (for the impostor's pictures,
// which sample the parts' images): 4096 x 4096, 64 MiB of RGBA.
inline constexpr unsigned long long kLargestDecodedPixels = 4096ull * 4096ull;

// The PNG's pixels as 8-bit RGBA rows from the top, through libpng's
// conversions of every colour type and depth; false (the pixels left empty)
// when libpng cannot decode it or it has more than kLargestDecodedPixels.
bool DecodeRgba(const std::vector<unsigned char>& bytes, unsigned& width, unsigned& height,
                std::vector<uint8_t>& pixels);

// The largest image taken, in pixels a side: a PNG whose header declares
// more is refused before any buffer is sized from it (a row of 16384 pixels
// is 128 KiB at most), and libpng holds each chunk it keeps to a few
// megabytes, so a small hostile file cannot take the machine's memory.
inline constexpr unsigned kLargestImageSide = 16384;

// The spray a card carries when a twig has several leaves (Clustered): a
// square image, a short stalk up the middle from the lower edge's middle and
// seven leaves from it, three pairs from low and spread wide to high and
// close in, and one at its end, each the drawn leaf's outline and midrib
// (about as long as the scene's leaf on the card), each a shade lighter or
// darker than the display colour, transparent around them as the single
// leaf is.
inline constexpr int kClusterImageSide = 256;
std::vector<uint8_t> ClusterPixels(const Colour& display);
std::vector<unsigned char> ClusterPng(const Colour& display);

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
// is not a regular file, is not a whole PNG, or is larger than
// kLargestImageSide a side.
std::vector<unsigned char> ReadPngFile(const std::string& path, PngFacts& facts);

// Decodes the PNG's bytes row by row; false (with why) when libpng cannot.
bool CheckPng(const std::vector<unsigned char>& bytes, PngFacts& facts, std::string& why);

}  // namespace sylvaxis::mesh
