// The preview's fixed palette of 256 colours, each red, green, blue as a
// 6-bit intensity (0-63). Index i read as bits RRRGGGBB gives red 9 * RRR,
// green 9 * GGG, blue 21 * BB.
#pragma once

#include <cstdint>

#include "platform/picture.h"

namespace sylvaxis {

inline constexpr uint8_t BranchColour = 104;  // brown (27, 18, 0)
inline constexpr uint8_t LeafColour = 12;     // dark green (0, 27, 0)

// Builds the palette by its three counters.
Palette BuildPalette();

// A 6-bit component as an 8-bit one: round(c * 255 / 63).
uint8_t Component8(uint8_t component6);

// The palette with every component widened by Component8: the colours as an
// 8-bit display or image shows them.
Palette Palette8(const Palette& palette);

}  // namespace sylvaxis
