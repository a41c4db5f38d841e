// JPEG images a user gives for the bark or the leaf cards, checked through
// libjpeg-turbo (Debian's libjpeg62-turbo-dev) as PNG files are through
// libpng: decoded whole, one row held at a time, before they are embedded
// byte for byte. Only the native sylvaxis-mesh links it.
#pragma once

#include <string>
#include <vector>

namespace sylvaxis::mesh {

struct JpegFacts {
  unsigned width = 0, height = 0;
};

// Whether the bytes start as a JPEG file does (its start-of-image marker).
bool LooksLikeJpeg(const std::vector<unsigned char>& bytes);

// Decodes the JPEG's bytes row by row; false (with why) when libjpeg cannot,
// or when the image asks for more than a texture may: more than kMostJpegScans
// scans (a progressive file of endless scans takes endless time), or more
// than kJpegMemory bytes of the decoder's working memory (a progressive image
// keeps all its coefficients: about 2 bytes a pixel and colour).
inline constexpr int kMostJpegScans = 256;
inline constexpr long kJpegMemory = 512L << 20;
bool CheckJpeg(const std::vector<unsigned char>& bytes, JpegFacts& facts, std::string& why);

}  // namespace sylvaxis::mesh
