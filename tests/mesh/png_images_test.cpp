#include "mesh/texture/png_images.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace sylvaxis::mesh {
namespace {

// The drawn leaf, decoded back from its PNG by libpng's own reader, so that
// what is checked is what a client reads.
std::vector<uint8_t> Decoded(const std::vector<unsigned char>& png, png_image& image) {
  image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  return pixels;
}

// Where the card's section point (x across, y from the stalk at -1 to the tip
// at 1) falls in the image.
const uint8_t* At(const std::vector<uint8_t>& pixels, double x, double y) {
  const int px = static_cast<int>((x + 1) / 2 * kLeafImageWidth);
  const int py = static_cast<int>((1 - y) / 2 * kLeafImageHeight);
  return &pixels[(static_cast<size_t>(py) * kLeafImageWidth + static_cast<size_t>(px)) * 4];
}

// Opaque in the leaf's display colour inside the outline, paler on the
// midrib, transparent outside it (the corners, beside the pointed tip and
// stalk) and nowhere outside the crossed card's hexagon.
TEST(LeafImage, IsTheLeafCutOutOfItsCard) {
  const Colour green{0.18, 0.45, 0.12};  // 46, 115, 31 in 8 bits
  png_image image;
  const std::vector<uint8_t> pixels = Decoded(LeafPng(green), image);
  ASSERT_FALSE(pixels.empty()) << image.message;
  EXPECT_EQ(image.width, static_cast<png_uint_32>(kLeafImageWidth));
  EXPECT_EQ(image.height, static_cast<png_uint_32>(kLeafImageHeight));
  const struct {
    const char* where;
    double x, y;
    int alpha;  // 255 opaque, 0 transparent
    bool leafColour;
  } cases[] = {
      {"inside, left of the midrib", -0.4, 0, 255, true},
      {"inside, right of the midrib", 0.5, 0.2, 255, true},
      {"near the stalk", 0.05, -0.85, 255, true},
      {"near the tip", -0.05, 0.9, 255, true},
      {"on the midrib", 0, 0, 255, false},
      {"a corner", -0.98, -0.98, 0, true},
      {"beside the tip", 0.5, 0.9, 0, true},
      {"beside the stalk", -0.5, -0.9, 0, true},
      {"outside the widest point", 0.97, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    const uint8_t* p = At(pixels, c.x, c.y);
    EXPECT_EQ(p[3], c.alpha);
    if (c.leafColour) {
      EXPECT_EQ(p[0], 46);
      EXPECT_EQ(p[1], 115);
      EXPECT_EQ(p[2], 31);
    } else {
      EXPECT_GT(p[0], 46 + 20);
      EXPECT_GT(p[1], 115 + 20);
      EXPECT_GT(p[2], 31 + 20);
    }
  }
  // The hexagon of a crossed card: |x| <= 1, and |x| <= 2 (1 - |y|) past
  // |y| = 1/2. Nothing of the leaf lies beyond it.
  for (png_uint_32 py = 0; py < image.height; ++py) {
    for (png_uint_32 px = 0; px < image.width; ++px) {
      const double x = 2 * (px + 0.5) / image.width - 1, y = 1 - 2 * (py + 0.5) / image.height;
      const double edge = 2 * (1 - std::fabs(y)) + 2.0 / image.width;  // a pixel's margin
      if (std::fabs(x) > edge) {
        ASSERT_EQ(pixels[(py * image.width + px) * 4 + 3], 0) << "at " << px << ", " << py;
      }
    }
  }
}

// The spray of a twig's cards: opaque on each of its leaves and on the
// stalk at its foot, each leaf a shade of the display colour (not all the
// same one), transparent at the card's corners and between its lowest leaves
// and its tip.
TEST(LeafImage, TheSprayIsLeavesOnAStalk) {
  const Colour green{0.24, 0.40, 0.14};
  png_image image;
  const std::vector<uint8_t> pixels = Decoded(ClusterPng(green), image);
  ASSERT_FALSE(pixels.empty()) << image.message;
  ASSERT_EQ(image.width, static_cast<png_uint_32>(kClusterImageSide));
  ASSERT_EQ(image.height, static_cast<png_uint_32>(kClusterImageSide));
  // x from the left edge, y up from the lower edge, both 0 to 1.
  const auto at = [&](double x, double y) {
    const auto px = static_cast<size_t>(x * kClusterImageSide);
    const auto py = static_cast<size_t>((1 - y) * kClusterImageSide);
    return &pixels[(py * kClusterImageSide + px) * 4];
  };
  const struct {
    const char* where;
    double x, y;
    int alpha;
  } cases[] = {
      {"the stalk's foot", 0.5, 0.01, 255},     {"the low leaf, left", 0.3, 0.12, 255},
      {"the low leaf, right", 0.7, 0.14, 255},  {"the middle pair, left", 0.3, 0.4, 255},
      {"the high pair, right", 0.62, 0.7, 255}, {"the end leaf", 0.5, 0.85, 255},
      {"a lower corner", 0.02, 0.02, 0},        {"an upper corner", 0.98, 0.98, 0},
      {"above the low leaves", 0.06, 0.45, 0},
  };
  std::vector<int> greens;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    const uint8_t* p = at(c.x, c.y);
    EXPECT_EQ(p[3], c.alpha);
    if (c.alpha == 0) continue;
    // A shade of green: green the largest, never more than 12 % off.
    EXPECT_GT(p[1], p[0]);
    EXPECT_GT(p[1], p[2]);
    EXPECT_NEAR(p[1], 0.40 * 255, 0.4 * 255 * 0.12 + 0.35 * 153 + 1);
    greens.push_back(p[1]);
  }
  EXPECT_GT(*std::max_element(greens.begin(), greens.end()),
            *std::min_element(greens.begin(), greens.end()));
}

// A PNG is taken only when libpng reads it whole: a file cut short, one
// with a broken chunk, one that is no PNG at all and one that is not a
// regular file are refused, naming the file.
TEST(LeafImage, OnlyWholePngFilesAreTaken) {
  const std::vector<unsigned char> good = LeafPng(kLeafGreen);
  std::vector<unsigned char> damaged = good;
  damaged[damaged.size() / 2] ^= 0x55;  // inside the image data: its CRC fails
  const struct {
    const char* what;
    std::vector<unsigned char> bytes;
    bool taken;
  } cases[] = {
      {"the drawn leaf", good, true},
      {"cut short", std::vector<unsigned char>(good.begin(), good.begin() + good.size() / 2),
       false},
      {"a damaged chunk", damaged, false},
      {"no PNG", {'P', '6', '\n', '1', ' ', '1', '\n'}, false},
      {"empty", {}, false},
  };
  char folder[] = "/tmp/png-images-test.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/leaf.png";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fclose(f);
    PngFacts facts;
    if (c.taken) {
      EXPECT_EQ(ReadPngFile(path, facts), c.bytes);
      EXPECT_EQ(facts.width, static_cast<unsigned>(kLeafImageWidth));
      EXPECT_TRUE(facts.alpha);
    } else {
      try {
        ReadPngFile(path, facts);
        ADD_FAILURE() << "taken";
      } catch (const ImageError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      }
    }
  }
  PngFacts facts;
  EXPECT_THROW(ReadPngFile(folder, facts), ImageError) << "a folder";
  EXPECT_THROW(ReadPngFile("/dev/zero", facts), ImageError) << "a device";
  unlink(path.c_str());
  rmdir(folder);
}

}  // namespace
}  // namespace sylvaxis::mesh
