#include "platform/sixel.h"

#include <algorithm>
#include <array>
#include <vector>

namespace sylvaxis {

namespace {

constexpr int kBandRows = 6;  // pixel rows per line of sixels

void AppendNumber(std::string& out, int value) {
  out += std::to_string(value);
}

// A run of `count` equal sixels: repeated with "!" when that is shorter.
void AppendRun(std::string& out, char sixel, int count) {
  if (count > 3) {
    out += '!';
    AppendNumber(out, count);
    out += sixel;
  } else {
    out.append(static_cast<size_t>(count), sixel);
  }
}

}  // namespace

int SixelPercent(uint8_t component8) {
  return (component8 * 100 + 127) / 255;
}

void AppendSixelPicture(const FrameBuffer& frame, const Palette& palette8, int scale,
                        std::string& out) {
  scale = std::max(scale, 1);
  const int width = kScreenWidth * scale;
  const int height = kScreenHeight * scale;
  // DCS, pixel aspect 1:1 (P1 = 0 with raster attributes), pixels of colour
  // 0 drawn too, "q", then the raster attributes: aspect 1:1 and the size.
  out += "\x1bP0;1;0q\"1;1;";
  AppendNumber(out, width);
  out += ';';
  AppendNumber(out, height);

  std::array<bool, kPaletteEntries> used{};
  for (uint8_t index : frame.pixels) used[index] = true;
  for (int i = 0; i < kPaletteEntries; ++i) {
    if (!used[i]) continue;
    out += '#';
    AppendNumber(out, i);
    out += ";2;";
    AppendNumber(out, SixelPercent(palette8[3 * i]));
    out += ';';
    AppendNumber(out, SixelPercent(palette8[3 * i + 1]));
    out += ';';
    AppendNumber(out, SixelPercent(palette8[3 * i + 2]));
  }

  // Per line of sixels, per colour in it: the bits of that colour across
  // the line, then "$" back to its start for the next colour; "-" ends it.
  // The bits are found per picture column: each is `scale` equal sixels.
  std::vector<uint8_t> bits(static_cast<size_t>(kPaletteEntries * kScreenWidth), 0);
  std::vector<uint8_t> colours;
  std::array<bool, kPaletteEntries> inBand{};
  for (int top = 0; top < height; top += kBandRows) {
    const int rows = std::min(kBandRows, height - top);
    for (int k = 0; k < rows; ++k) {
      const uint8_t* row = frame.pixels + (top + k) / scale * kScreenWidth;
      for (int c = 0; c < kScreenWidth; ++c) {
        const uint8_t colour = row[c];
        if (!inBand[colour]) {
          inBand[colour] = true;
          colours.push_back(colour);
        }
        bits[static_cast<size_t>(colour * kScreenWidth + c)] |= static_cast<uint8_t>(1 << k);
      }
    }
    for (size_t n = 0; n < colours.size(); ++n) {
      const uint8_t colour = colours[n];
      uint8_t* line = bits.data() + colour * kScreenWidth;
      if (n > 0) out += '$';
      out += '#';
      AppendNumber(out, colour);
      // Trailing empty sixels are left out: they draw nothing.
      int end = kScreenWidth;
      while (end > 0 && line[end - 1] == 0) --end;
      for (int c = 0; c < end;) {
        int run = 1;
        while (c + run < end && line[c + run] == line[c]) ++run;
        AppendRun(out, static_cast<char>('?' + line[c]), run * scale);
        c += run;
      }
      std::fill(line, line + kScreenWidth, 0);
      inBand[colour] = false;
    }
    colours.clear();
    if (top + kBandRows < height) out += '-';
  }
  out += "\x1b\\";
}

}  // namespace sylvaxis
