#include "mesh/texture/bark_images.h"

#include <algorithm>
#include <cmath>

#include "mesh/texture/png_images.h"

namespace sylvaxis::mesh {

namespace {

constexpr int kW = kBarkImageWidth, kH = kBarkImageHeight;

// A value in [0, 1) for a lattice point of layer `layer` (splitmix64's
// finaliser).
double Hash(long x, long y, int layer) {
  uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ULL ^
               static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4FULL ^
               static_cast<uint64_t>(layer) * 0x165667B19E3779F9ULL;
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ULL;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBULL;
  h ^= h >> 31;
  return static_cast<double>(h >> 11) * 0x1.0p-53;
}

double Smooth(double t) {
  return t * t * (3 - 2 * t);
}

// Value noise in [0, 1) over a lattice of `nx` by `ny` cells across the
// tile, repeating at its edges: s and t are the tile's coordinates, 0 to 1.
double Noise(double s, double t, int nx, int ny, int layer) {
  const double x = s * nx, y = t * ny;
  const double fx = std::floor(x), fy = std::floor(y);
  const auto wrap = [](long v, int n) { return ((v % n) + n) % n; };
  const long x0 = wrap(static_cast<long>(fx), nx), y0 = wrap(static_cast<long>(fy), ny);
  const long x1 = (x0 + 1) % nx, y1 = (y0 + 1) % ny;
  const double u = Smooth(x - fx), v = Smooth(y - fy);
  const double top = Hash(x0, y0, layer) + (Hash(x1, y0, layer) - Hash(x0, y0, layer)) * u;
  const double bottom = Hash(x0, y1, layer) + (Hash(x1, y1, layer) - Hash(x0, y1, layer)) * u;
  return top + (bottom - top) * v;
}

// The bark's height at a pixel's centre, 0 in the deepest furrow to about
// 1 on a ridge.
double Height(int px, int py) {
  const double s = (px + 0.5) / kW, t = (py + 0.5) / kH;
  // The ridges wander sideways as they run along the branch.
  const double across =
      s + 0.05 * (Noise(s, t, 3, 4, 1) - 0.5) + 0.02 * (Noise(s, t, 9, 12, 2) - 0.5);
  const double f = across * kBarkRidges - std::floor(across * kBarkRidges);
  // Each ridge a plate with a flat top between wide, smooth furrows.
  const double q = 1 - (2 * f - 1) * (2 * f - 1);
  const double ridge = Smooth(std::min(1.0, 1.8 * q));
  // Thin cracks across the plates, where a noise crosses its middle.
  const double crack = std::fabs(Noise(s, t, kBarkRidges, 10, 3) - 0.5) / 0.035;
  const double cracked = ridge * (1 - 0.7 * (1 - Smooth(std::min(1.0, crack))));
  const double grain = Noise(s, t, 24, 96, 4);
  return std::clamp(cracked * (0.75 + 0.25 * grain) + 0.08 * Noise(s, t, 64, 128, 5), 0.0, 1.0);
}

uint8_t Byte(double c) {
  return static_cast<uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
}

}  // namespace

BarkPixels DrawBark(const Colour& display) {
  std::vector<double> h(static_cast<size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) h[static_cast<size_t>(y) * kW + x] = Height(x, y);
  }
  const auto at = [&](int x, int y) {
    return h[static_cast<size_t>((y + kH) % kH) * kW + static_cast<size_t>((x + kW) % kW)];
  };
  BarkPixels p;
  const size_t size = static_cast<size_t>(kW) * kH * 3;
  p.colour.resize(size);
  p.normal.resize(size);
  p.occlusion.resize(size);
  // The slope of a height step of 1 over this many pixels is 45 degrees.
  constexpr double kRelief = 10;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const size_t i = (static_cast<size_t>(y) * kW + x) * 3;
      const double height = at(x, y);
      const double tint = 0.9 + 0.2 * Noise((x + 0.5) / kW, (y + 0.5) / kH, 32, 64, 6);
      const double shade = (0.42 + 0.7 * height) * tint;
      p.colour[i] = Byte(display.r * shade);
      p.colour[i + 1] = Byte(display.g * shade);
      p.colour[i + 2] = Byte(display.b * shade);
      // The normal leans away from the slope: right, and up the image
      // (a row above is y - 1), wrapped around the tile's edges.
      const double dx = (at(x + 1, y) - at(x - 1, y)) / 2 * kRelief;
      const double dy = (at(x, y - 1) - at(x, y + 1)) / 2 * kRelief;
      const double length = std::sqrt(dx * dx + dy * dy + 1);
      p.normal[i] = Byte((-dx / length + 1) / 2);
      p.normal[i + 1] = Byte((-dy / length + 1) / 2);
      p.normal[i + 2] = Byte((1 / length + 1) / 2);
      p.occlusion[i] = Byte(0.55 + 0.45 * height);
      p.occlusion[i + 1] = Byte(0.97 - 0.17 * height);
      p.occlusion[i + 2] = 0;
    }
  }
  return p;
}

BarkImages BarkPngs(const Colour& display) {
  const BarkPixels p = DrawBark(display);
  return {RgbPng(p.colour, kW, kH, true), RgbPng(p.normal, kW, kH, false),
          RgbPng(p.occlusion, kW, kH, false)};
}

}  // namespace sylvaxis::mesh
