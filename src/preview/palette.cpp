#include "preview/palette.h"

namespace sylvaxis {

Palette BuildPalette() {
  // Three counters step through the colours: blue in quarters of full
  // intensity, green and red in eighths. Blue wraps into green and green into
  // red; red is never wrapped and stays at 63 from entry 224 on.
  Palette palette{};
  uint16_t red = 0, green = 0, blue = 0;
  for (int i = 0; i < kPaletteEntries; ++i) {
    palette[3 * i] = static_cast<uint8_t>(red);
    palette[3 * i + 1] = static_cast<uint8_t>(green);
    palette[3 * i + 2] = static_cast<uint8_t>(blue);
    blue = static_cast<uint16_t>(blue + 21);
    if (blue > 63) {
      blue = 0;
      green = static_cast<uint16_t>(green + 9);
    }
    if (green > 63) {
      green = 0;
      red = static_cast<uint16_t>(red + 9);
    }
  }
  return palette;
}

uint8_t Component8(uint8_t component6) {
  // c * 255 / 63 never ends in exactly one half, so adding 31 before the
  // division rounds to the nearest.
  return static_cast<uint8_t>((component6 * 255 + 31) / 63);
}

Palette Palette8(const Palette& palette) {
  Palette wide = palette;
  for (uint8_t& component : wide) component = Component8(component);
  return wide;
}

}  // namespace sylvaxis
