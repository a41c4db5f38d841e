#include "preview/views.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "numbers/extended.h"
#include "preview/palette.h"
#include "preview/preview_screen.h"

namespace sylvaxis {
namespace {

using Pixel = std::pair<int, int>;  // column, row
using Pixels = std::set<Pixel>;

constexpr uint8_t kInk = 7;

// The preview these tests draw into, with no presentation, and its console.
Preview& TestPreview() {
  static const auto preview = std::make_unique<Preview>();
  return *preview;
}
Console& TestConsole() {
  static Console console;
  return console;
}

class Views : public ::testing::Test {
 protected:
  void SetUp() override {
    SetArithmeticMode();
    std::memset(TestPreview().frame.pixels, 0, sizeof TestPreview().frame.pixels);
  }
  // Every pixel that is not 0; fails on a pixel of another colour than `ink`.
  static Pixels Drawn(uint8_t ink = kInk) {
    Pixels drawn;
    for (int r = 0; r < kScreenHeight; ++r) {
      for (int c = 0; c < kScreenWidth; ++c) {
        const uint8_t p = TestPreview().frame.pixels[r * kScreenWidth + c];
        if (p == 0) continue;
        EXPECT_EQ(p, ink) << "at " << c << ", " << r;
        drawn.insert({c, r});
      }
    }
    return drawn;
  }
  static Pixels Run(int column, int fromRow, int toRow) {
    Pixels run;
    for (int r = fromRow; r <= toRow; ++r) run.insert({column, r});
    return run;
  }
  static Pixels Row(int row, int fromColumn, int toColumn) {
    Pixels run;
    for (int c = fromColumn; c <= toColumn; ++c) run.insert({c, row});
    return run;
  }
  static Pixels Union(Pixels a, const Pixels& b, const Pixels& c) {
    a.insert(b.begin(), b.end());
    a.insert(c.begin(), c.end());
    return a;
  }
  static Real48 Value(int n) { return StoreReal48(ExtendedFromInt(n)); }
};

TEST_F(Views, ClampedLines) {
  struct Case {
    const char* what;
    int16_t x1, y1, x2, y2;
    Pixels expected;
  };
  Pixels diagonal101, diagonalBeside;
  for (int i = 0; i <= 100; ++i) diagonal101.insert({i, 100 - i});
  for (int i = 0; i <= 5; ++i) diagonalBeside.insert({i, 5 - i});
  const Case cases[] = {
      {"shallow, across", 0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {"d = 0 takes the minor step", 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {"the same line backwards differs", 4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      {"steep, down", 0, 0, 1, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}}},
      {"a point", 10, 10, 10, 10, {{10, 10}}},
      {"both ends clamped", -10, 100, 100, -10, diagonal101},
      {"beside the screen, ends beyond different edges", -10, 5, 5, -10, diagonalBeside},
      {"both beyond the right edge", 330, 10, 400, 20, {}},
      {"on the first column outside", 320, 0, 320, 199, {}},
      {"both above", 5, -1, 100, -50, {}},
      {"both below", 5, 200, 100, 250, {}},
      {"both left", -1, 5, -7, 100, {}},
      {"along the top row", 5, 0, 20, 0, Row(0, 5, 20)},
      {"along the left column", 0, 5, 0, 20, Run(0, 5, 20)},
      {"right end clamped", 300, 10, 400, 10, Row(10, 300, 319)},
      {"bottom end clamped", 10, 190, 10, 250, Run(10, 190, 199)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(TestPreview().frame.pixels, 0, sizeof TestPreview().frame.pixels);
    DrawClampedLine(TestPreview().frame, c.x1, c.y1, c.x2, c.y2, kInk);
    EXPECT_EQ(Drawn(), c.expected);
  }
}

TEST_F(Views, ClampedLineBetweenTheFarthestCorners) {
  // Clamped to (0, 0) and (319, 199): one pixel per column, both corners.
  DrawClampedLine(TestPreview().frame, -32768, -32768, 32767, 32767, kInk);
  const Pixels drawn = Drawn();
  EXPECT_EQ(drawn.size(), 320u);
  EXPECT_TRUE(drawn.count({0, 0}) && drawn.count({319, 199}));
}

TEST_F(Views, ClampedLineOverwritesAndEndsOnTheLastPixel) {
  // The bottom-right pixel is the last byte of the screen: the move after it
  // must not write anywhere.
  DrawClampedLine(TestPreview().frame, 300, 199, 319, 199, kInk);
  DrawClampedLine(TestPreview().frame, 319, 0, 319, 199, 9);
  EXPECT_EQ(TestPreview().frame.pixels[199 * kScreenWidth + 319], 9);
  EXPECT_EQ(TestPreview().frame.pixels[199 * kScreenWidth + 318], kInk);
}

TEST_F(Views, DefaultTrunkInTheThreeViews) {
  TreeParameters params;
  SetDefaults(params);
  uint32_t randomSeed = 0;
  DeriveQuantities(params, randomSeed);
  DrawSegmentViews(TestPreview(), TestConsole(), params, Real48{}, Real48{}, Real48{}, Real48{},
                   params.startlength, Real48{}, BranchColour);
  // Front and side a vertical line of 21 pixels; top the trunk seen end on.
  EXPECT_EQ(Drawn(BranchColour), Union(Run(80, 179, 199), Run(240, 179, 199), {{80, 63}}));
}

// Screen coordinates reach the line drawing as their low 16 bits.
TEST_F(Views, ScreenCoordinatesWrapAtSixteenBits) {
  TreeParameters params;
  params.viewScaleX = Value(1);
  params.viewScaleY = Value(1);
  struct Case {
    const char* what;
    int ex, ey, ez;
    Pixels expected;
  };
  const Case cases[] = {
      // Row 199 - 40199 = -40000 arrives as 25536 and is clamped to 199.
      {"row -40000", 0, 40199, 0, {{80, 199}, {240, 199}, {80, 63}}},
      // Column 65536 + 80 arrives as 80.
      {"column 65616", 65536, 0, 0, {{80, 199}, {240, 199}, {80, 63}}},
      // Column 32768 + 80 arrives as -32688 and is clamped to 0.
      {"x 32768", 32768, 0, 0, Union(Row(199, 0, 80), Row(63, 0, 80), {{240, 199}})},
      // Column 32768 + 240 arrives as -32528, row 63 - 32768 as 32831 - 65536;
      // both are clamped to 0.
      {"z 32768", 0, 0, 32768, Union(Row(199, 0, 240), Run(80, 0, 63), {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(TestPreview().frame.pixels, 0, sizeof TestPreview().frame.pixels);
    DrawSegmentViews(TestPreview(), TestConsole(), params, Real48{}, Real48{}, Real48{},
                     Value(c.ex), Value(c.ey), Value(c.ez), kInk);
    EXPECT_EQ(Drawn(), c.expected);
  }
}

}  // namespace
}  // namespace sylvaxis
