/*
 * Tests the sixel encoder by a round trip: frames are encoded with AppendSixelPicture, read back
 * by a small decoder, and compared with their source pixel by pixel and colour by colour. The
 * decoder gives up at the first thing it does not accept, and the test compares pixels only once
 * the picture is known to be well formed and of the expected size. A separate test pins the
 * rounding of colour components to percent.
 */
#include "platform/sixel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "preview/palette.h"
#include "preview/views.h"

namespace sylvaxis {
namespace {

// A sixel image read back as a terminal would draw it: the colour register of
// every pixel (-1 where none was drawn) and the registers' colours.
struct Decoded {
  bool wellFormed = false;
  int width = 0, height = 0;  // from the raster attributes
  std::vector<int> registers;
  std::array<std::array<int, 3>, kPaletteEntries> colours{};
  std::array<bool, kPaletteEntries> defined{};
};

// Reads the numbers after `at` separated by ';'.
std::vector<int> Numbers(const std::string& s, size_t& at) {
  std::vector<int> numbers;
  for (;;) {
    int value = 0;
    bool digits = false;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      value = value * 10 + (s[at++] - '0');
      digits = true;
    }
    // A missing number counts as 0, and one entry is pushed before the return, so callers may read
    // element 0 without checking the size.
    numbers.push_back(digits ? value : 0);
    if (at < s.size() && s[at] == ';') {
      ++at;
      continue;
    }
    return numbers;
  }
}

// An early return leaves wellFormed false; only reaching the end of the body sets it.
Decoded DecodeSixel(const std::string& s) {
  Decoded d;
  const std::string start = "\x1bP0;1;0q";
  if (s.compare(0, start.size(), start) != 0 || s.size() < 2 ||
      s.substr(s.size() - 2) != "\x1b\\") {
    return d;
  }
  size_t at = start.size();
  const std::string body = s.substr(0, s.size() - 2);
  if (at >= body.size() || body[at] != '"') return d;
  ++at;
  const std::vector<int> raster = Numbers(body, at);
  if (raster.size() != 4) return d;
  d.width = raster[2];
  d.height = raster[3];
  d.registers.assign(static_cast<size_t>(d.width * d.height), -1);
  int x = 0, band = 0, current = -1;
  while (at < body.size()) {
    const char c = body[at];
    if (c == '#') {
      ++at;
      const std::vector<int> n = Numbers(body, at);
      if (n[0] < 0 || n[0] >= kPaletteEntries) return d;
      current = n[0];
      // Five numbers define a register and select it as well: #6;2;43;29;0 makes register 6 43%
      // red, 29% green and no blue. A single number only selects.
      if (n.size() == 5) {
        if (n[1] != 2) return d;
        d.colours[current] = {n[2], n[3], n[4]};
        d.defined[current] = true;
      } else if (n.size() != 1) {
        return d;
      }
      continue;
    }
    int repeat = 1;
    char sixel = c;
    if (c == '!') {
      ++at;
      repeat = Numbers(body, at)[0];
      if (at >= body.size()) return d;
      sixel = body[at];
    }
    ++at;
    if (sixel == '$') {
      // Back to the left edge of the same band, so that another colour can be laid into it.
      x = 0;
    } else if (sixel == '-') {
      x = 0;
      ++band;
    } else if (sixel >= '?' && sixel <= '~') {
      if (current < 0) return d;
      // Six bits, the lowest at the top: 'A' is 65 - 63 = 2, which sets only the second row of the
      // band, y = 13 in band 2.
      const int bits = sixel - '?';
      for (int r = 0; r < repeat; ++r, ++x) {
        for (int k = 0; k < 6; ++k) {
          // Clear bits are skipped before the bounds check, so the last band may reach below the
          // picture: 200 rows end two rows into band 33, which starts at 198.
          if (!(bits & (1 << k))) continue;
          const int y = band * 6 + k;
          if (x >= d.width || y >= d.height) return d;  // drawn outside the image
          d.registers[static_cast<size_t>(y * d.width + x)] = current;
        }
      }
    } else {
      return d;
    }
  }
  d.wellFormed = true;
  return d;
}

std::unique_ptr<FrameBuffer> NoiseFrame() {
  auto frame = std::make_unique<FrameBuffer>();
  uint32_t state = 12345;
  for (uint8_t& p : frame->pixels) {
    // The fixed seed gives the same noise in every run. The product wraps at 2^32, and the top
    // byte is used because the low bits of such a generator repeat quickly; the first pixel comes
    // out as 5.
    state = state * 1664525u + 1013904223u;
    p = static_cast<uint8_t>(state >> 24);
  }
  return frame;
}

// Mostly black, with branch and leaf lines, as a tree leaves it; the last
// row and column drawn, where bands and runs end.
std::unique_ptr<FrameBuffer> LinesFrame() {
  auto frame = std::make_unique<FrameBuffer>();
  for (int i = 0; i < 200; ++i) {
    frame->pixels[i * kScreenWidth + i + 60] = BranchColour;
    frame->pixels[i * kScreenWidth + 319 - i / 3] = LeafColour;
  }
  for (int c = 0; c < kScreenWidth; ++c) frame->pixels[199 * kScreenWidth + c] = 255;
  return frame;
}

TEST(Sixel, DecodedBackIsTheFrameBuffer) {
  const Palette palette8 = Palette8(BuildPalette());
  struct Case {
    const char* name;
    std::unique_ptr<FrameBuffer> frame;
    int scale;
  };
  Case cases[] = {
      {"black", std::make_unique<FrameBuffer>(), 1},
      {"noise of every colour", NoiseFrame(), 1},
      {"lines", LinesFrame(), 1},
      {"lines at 2", LinesFrame(), 2},
      {"noise at 3", NoiseFrame(), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    AppendSixelPicture(*c.frame, palette8, c.scale, out);
    const Decoded d = DecodeSixel(out);
    ASSERT_TRUE(d.wellFormed);
    // The size must match before the loops below, which use it to index the source frame.
    ASSERT_EQ(d.width, kScreenWidth * c.scale);
    ASSERT_EQ(d.height, kScreenHeight * c.scale);
    int wrong = 0;
    for (int y = 0; y < d.height; ++y) {
      for (int x = 0; x < d.width; ++x) {
        // At scale 3, pixel (7, 4) comes from source column 2, row 1. A pixel left undrawn is -1
        // and equals no source value, so black has to be drawn too.
        const int want = c.frame->pixels[(y / c.scale) * kScreenWidth + x / c.scale];
        // The count goes up only on a mismatch, and only the first one is reported in detail.
        if (d.registers[static_cast<size_t>(y * d.width + x)] != want && wrong++ == 0) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") drawn in register "
                        << d.registers[static_cast<size_t>(y * d.width + x)] << ", not " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    for (uint8_t used : c.frame->pixels) {
      ASSERT_TRUE(d.defined[used]) << "register " << int{used} << " undefined";
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(d.colours[used][k], SixelPercent(palette8[3 * used + k]));
      }
    }
  }
}

// Rounded to the nearest percent: 109 * 100 / 255 is 42.7 and gives 43, while 1 gives 0.39 and so
// 0.
TEST(Sixel, PercentOfComponents) {
  const std::pair<uint8_t, int> cases[] = {{0, 0}, {255, 100}, {109, 43}, {73, 29}, {1, 0}, {2, 1}};
  for (auto [component, percent] : cases) EXPECT_EQ(SixelPercent(component), percent);
}

}  // namespace
}  // namespace sylvaxis
