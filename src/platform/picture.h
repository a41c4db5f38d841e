// The picture a presentation shows: 320 x 200 palette indexes and a palette
// of 256 colours. What the colours are, and what is drawn, is the preview's;
// these are only the shapes both sides agree on.
#pragma once

#include <array>
#include <cstdint>

namespace sylvaxis {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;

// Pixel (column c, row r) is pixels[r * 320 + c]; row 0 is the top.
struct FrameBuffer {
  uint8_t pixels[kScreenWidth * kScreenHeight];
};

inline constexpr int kPaletteEntries = 256;

// 768 bytes: entry i at 3i (red), 3i + 1 (green), 3i + 2 (blue).
using Palette = std::array<uint8_t, 3 * kPaletteEntries>;

}  // namespace sylvaxis
