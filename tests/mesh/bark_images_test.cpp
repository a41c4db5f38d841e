#include "mesh/texture/bark_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace sylvaxis::mesh {
namespace {

constexpr int kW = kBarkImageWidth, kH = kBarkImageHeight;

const uint8_t* Pixel(const std::vector<uint8_t>& image, int x, int y) {
  return &image[(static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 3];
}

// The mean difference of the colour image between pixel columns (or rows)
// a and b, over the whole of them.
double Apart(const std::vector<uint8_t>& image, bool columns, int a, int b) {
  double sum = 0;
  const int n = columns ? kH : kW;
  for (int i = 0; i < n; ++i) {
    const uint8_t* p = columns ? Pixel(image, a, i) : Pixel(image, i, a);
    const uint8_t* q = columns ? Pixel(image, b, i) : Pixel(image, i, b);
    for (int k = 0; k < 3; ++k) sum += std::abs(p[k] - q[k]);
  }
  return sum / n;
}

// The tile repeats without a seam: its last column runs on into its first
// and its last row into its first as any two neighbours inside it do; its
// normals face out of the bark and lean as much one way as the other over
// the tile (a height field that repeats has no slope on the whole); the
// occlusion is darkest and the roughness highest in the furrows, where the
// colour is darkest too, with no metal; and the colour is the bark's own,
// only darker or paler.
TEST(BarkImages, AreOneTileOfBarkThatRepeats) {
  const Colour brown{0.40, 0.26, 0.13};
  const BarkPixels p = DrawBark(brown);
  ASSERT_EQ(p.colour.size(), static_cast<size_t>(kW) * kH * 3);
  for (const bool columns : {true, false}) {
    const int last = columns ? kW - 1 : kH - 1;
    double inside = 0;
    for (int k = 1; k < last; k += last / 8)
      inside = std::max(inside, Apart(p.colour, columns, k - 1, k));
    EXPECT_LE(Apart(p.colour, columns, last, 0), 1.5 * inside + 1)
        << (columns ? "columns" : "rows");
  }
  double leanX = 0, leanY = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const uint8_t* n = Pixel(p.normal, x, y);
      const double v[3] = {n[0] / 127.5 - 1, n[1] / 127.5 - 1, n[2] / 127.5 - 1};
      ASSERT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1, 0.02) << x << ", " << y;
      ASSERT_GT(v[2], 0.2) << x << ", " << y;
      leanX += v[0];
      leanY += v[1];
    }
  }
  EXPECT_NEAR(leanX / (kW * kH), 0, 0.01);
  EXPECT_NEAR(leanY / (kW * kH), 0, 0.01);
  // The darkest and the palest tenth of the colour's pixels.
  double dark[2] = {0, 0}, pale[2] = {0, 0};
  int darkCount = 0, paleCount = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const uint8_t* c = Pixel(p.colour, x, y);
      const uint8_t* o = Pixel(p.occlusion, x, y);
      ASSERT_EQ(o[2], 0) << "metallic at " << x << ", " << y;
      // Red over green stays brown's, 0.40 / 0.26.
      if (c[1] > 20) {
        ASSERT_NEAR(static_cast<double>(c[0]) / c[1], 0.40 / 0.26, 0.12) << x << ", " << y;
      }
      const double value = std::max({c[0], c[1], c[2]}) / 255.0;
      double* sums = value < brown.r * 0.55 ? dark : value > brown.r ? pale : nullptr;
      if (sums == nullptr) continue;
      sums[0] += o[0];
      sums[1] += o[1];
      ++(sums == dark ? darkCount : paleCount);
    }
  }
  ASSERT_GT(darkCount, kW * kH / 50);
  ASSERT_GT(paleCount, kW * kH / 50);
  EXPECT_LT(dark[0] / darkCount, pale[0] / paleCount - 40);  // occlusion
  EXPECT_GT(dark[1] / darkCount, pale[1] / paleCount + 10);  // roughness
}

}  // namespace
}  // namespace sylvaxis::mesh
