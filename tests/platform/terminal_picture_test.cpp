#include "platform/terminal_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "preview/palette.h"

namespace sylvaxis {
namespace {

TEST(TerminalLayout, SmallestScaleThatFits) {
  struct Case {
    int columns, rows;
    bool halfBlocks;
    int factor, pictureColumns, pictureRows, left, top;
  };
  const Case cases[] = {
      {80, 24, true, 5, 64, 20, 8, 2},      // the smallest usual terminal
      {80, 24, false, 5, 64, 20, 8, 2},     // the same cells, one dot each
      {320, 100, true, 1, 320, 100, 0, 0},  // pixel for dot
      {400, 120, true, 1, 320, 100, 40, 10}, {120, 40, true, 3, 107, 34, 6, 3},
      {20, 5, true, 20, 16, 5, 2, 0},        {1, 1, true, 320, 1, 1, 0, 0},
      {0, 0, true, 320, 1, 1, 0, 0},  // a terminal that says no size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    const TerminalLayout layout = LayoutFor(c.columns, c.rows, c.halfBlocks);
    EXPECT_EQ(layout.factor, c.factor);
    EXPECT_EQ(layout.columns, c.pictureColumns);
    EXPECT_EQ(layout.rows, c.pictureRows);
    EXPECT_EQ(layout.left, c.left);
    EXPECT_EQ(layout.top, c.top);
  }
}

TEST(TerminalLayout, WholePictureFitsEverySize) {
  for (int columns = 1; columns <= 400; ++columns) {
    for (int rows = 1; rows <= 130; ++rows) {
      const TerminalLayout layout = LayoutFor(columns, rows, true);
      ASSERT_LE(layout.left + layout.columns, columns) << columns << "x" << rows;
      ASSERT_LE(layout.top + layout.rows, rows) << columns << "x" << rows;
      ASSERT_GE(layout.columns * layout.factor, kScreenWidth) << columns << "x" << rows;
      ASSERT_GE(layout.DotRows() * layout.DotHeight(), kScreenHeight) << columns << "x" << rows;
    }
  }
}

class Dots : public ::testing::Test {
 protected:
  void SetUp() override { std::memset(frame.pixels, 0, sizeof frame.pixels); }
  FrameBuffer frame;
};

// However far the picture is scaled down, a single drawn pixel shows, in its
// own colour, in the one dot that covers it.
TEST_F(Dots, NoPixelVanishes) {
  const TerminalLayout layouts[] = {LayoutFor(80, 24, true), LayoutFor(80, 24, false),
                                    LayoutFor(33, 11, true), LayoutFor(320, 100, true)};
  for (const TerminalLayout& layout : layouts) {
    SCOPED_TRACE("factor " + std::to_string(layout.factor) + " dots per cell " +
                 std::to_string(layout.dotsPerCell));
    for (int r = 0; r < kScreenHeight; r += 13) {
      for (int c = 0; c < kScreenWidth; c += 11) {
        for (const auto& [column, row] : {std::pair{c, r}, std::pair{319, r}, std::pair{c, 199}}) {
          frame.pixels[row * kScreenWidth + column] = LeafColour;
          const std::vector<uint8_t> dots = DotsOf(frame, layout);
          frame.pixels[row * kScreenWidth + column] = 0;
          const size_t at = static_cast<size_t>((row / layout.DotHeight()) * layout.columns +
                                                column / layout.factor);
          ASSERT_EQ(dots[at], LeafColour) << column << ", " << row;
          ASSERT_EQ(std::count(dots.begin(), dots.end(), 0), static_cast<long>(dots.size()) - 1)
              << column << ", " << row;
        }
      }
    }
  }
}

TEST_F(Dots, DotShowsTheColourMostOfItsPixelsHave) {
  const TerminalLayout layout = LayoutFor(80, 24, true);  // 5 x 5 pixels a dot
  frame.pixels[0] = BranchColour;
  frame.pixels[1] = LeafColour;
  frame.pixels[kScreenWidth] = LeafColour;
  EXPECT_EQ(DotsOf(frame, layout)[0], LeafColour);
}

TEST(TerminalColours, NearestTableColour) {
  struct Case {
    uint8_t red, green, blue;
    int index;
  };
  const Case cases[] = {
      {0, 0, 0, 16},  // black from the cube, not the theme's entry 0
      {255, 255, 255, 231}, {255, 0, 0, 196},
      {0, 0, 255, 21},      {128, 128, 128, 244},  // exactly on the grey ramp
      {109, 73, 0, 58},                            // the branch brown: cube levels 95, 95, 0
      {0, 109, 0, 22},                             // the leaf green: cube levels 0, 95, 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(int{NearestTableColour(c.red, c.green, c.blue)}, c.index)
        << int{c.red} << "," << int{c.green} << "," << int{c.blue};
  }
}

// Only what changed is sent again, so live pictures cost little.
TEST(TerminalCells, OnlyChangedCellsAreSent) {
  const TerminalLayout layout = LayoutFor(80, 24, true);
  const TerminalColours colours = ColoursFor(Palette8(BuildPalette()), ColourDepth::kTrueColour);
  std::vector<uint8_t> dots(static_cast<size_t>(layout.columns * layout.DotRows()), 0);
  std::vector<uint8_t> shown;
  std::string out;
  AppendChangedCells(dots, shown, layout, colours, out);
  EXPECT_FALSE(out.empty());  // the first time, every cell
  out.clear();
  AppendChangedCells(dots, shown, layout, colours, out);
  EXPECT_EQ(out, "");
  // The lower dot of the cell in picture column 3, row 2.
  dots[static_cast<size_t>((2 * 2 + 1) * layout.columns + 3)] = BranchColour;
  AppendChangedCells(dots, shown, layout, colours, out);
  EXPECT_EQ(out, "\x1b[5;12H\x1b[48;2;109;73;0m\x1b[38;2;0;0;0m\xe2\x96\x80");
}

}  // namespace
}  // namespace sylvaxis
