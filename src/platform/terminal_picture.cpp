/*
 * Turns the paletted picture into dots and the dots into escape sequences for the cells that
 * changed. The layout is worked out first, because its factor and dots per cell fix the size of
 * the dot array; DotsOf then reduces the pixels to that array, and AppendChangedCells compares it
 * with the one last drawn. The array carries no dimensions of its own, so sampling and drawing
 * have to use the same layout. Output is appended to the caller's string, after whatever it holds.
 */
#include "platform/terminal_picture.h"

#include <algorithm>

namespace sylvaxis {

namespace {

// Rounds up for a >= 0 and b > 0, so a partly filled last cell still counts.
int CeilDiv(int a, int b) {
  return (a + b - 1) / b;
}

void AppendNumber(std::string& out, int value) {
  out += std::to_string(value);
}

// Moves the cursor to the cell (column, row), both counted from 0.
void AppendCursorTo(std::string& out, int column, int row) {
  out += "\x1b[";
  // The sequence takes the row before the column and counts both from 1.
  AppendNumber(out, row + 1);
  out += ';';
  AppendNumber(out, column + 1);
  out += 'H';
}

constexpr const char* kUpperHalfBlock = "\xe2\x96\x80";

}  // namespace

TerminalLayout LayoutFor(int columns, int rows, bool halfBlocks) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  TerminalLayout layout;
  layout.dotsPerCell = halfBlocks ? 2 : 1;
  // The tighter direction decides. For 80 x 24 cells the width asks for 4 and the height for 200 /
  // 48 rounded up, 5; factor 5 gives 64 x 20 cells, placed at left 8, top 2.
  layout.factor = std::max(CeilDiv(kScreenWidth, columns), CeilDiv(kScreenHeight, 2 * rows));
  // Without half blocks a dot is a whole cell, 2 x factor pixel rows: the
  // same cells, half the detail down.
  layout.columns = CeilDiv(kScreenWidth, layout.factor);
  layout.rows = CeilDiv(kScreenHeight, 2 * layout.factor);
  layout.left = (columns - layout.columns) / 2;
  layout.top = (rows - layout.rows) / 2;
  return layout;
}

std::vector<uint8_t> DotsOf(const FrameBuffer& frame, const TerminalLayout& layout) {
  const int dotWidth = layout.factor;
  const int dotHeight = layout.DotHeight();
  std::vector<uint8_t> dots(static_cast<size_t>(layout.columns * layout.DotRows()), 0);
  // Counts per colour within one dot; only the colours met are reset.
  std::array<int, kPaletteEntries> count{};
  std::vector<uint8_t> met;
  met.reserve(static_cast<size_t>(dotWidth * dotHeight));
  for (int dotRow = 0; dotRow < layout.DotRows(); ++dotRow) {
    const int firstRow = dotRow * dotHeight;
    // Rounding up can leave dots beyond the picture: factor 7 gives 30 dot rows of 7 pixels with
    // half blocks, and the last starts at pixel row 203. Its pixel loop then runs zero times and
    // the dot stays colour 0.
    const int endRow = std::min(firstRow + dotHeight, kScreenHeight);
    for (int dotColumn = 0; dotColumn < layout.columns; ++dotColumn) {
      const int firstColumn = dotColumn * dotWidth;
      const int endColumn = std::min(firstColumn + dotWidth, kScreenWidth);
      for (int r = firstRow; r < endRow; ++r) {
        const uint8_t* row = frame.pixels + r * kScreenWidth;
        for (int c = firstColumn; c < endColumn; ++c) {
          // Colour 0 is not counted, so a single drawn pixel outweighs any amount of background. A
          // colour enters `met` at its first pixel only.
          if (row[c] != 0 && count[row[c]]++ == 0) met.push_back(row[c]);
        }
      }
      uint8_t colour = 0;
      int most = 0;
      for (uint8_t m : met) {
        if (count[m] > most) {
          most = count[m];
          colour = m;
        }
        count[m] = 0;
      }
      met.clear();
      dots[static_cast<size_t>(dotRow * layout.columns + dotColumn)] = colour;
    }
  }
  return dots;
}

uint8_t NearestTableColour(uint8_t red, uint8_t green, uint8_t blue) {
  static constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
  int best = 16;
  long bestDistance = -1;
  auto consider = [&](int index, int r, int g, int b) {
    const long distance =
        long{r - red} * (r - red) + long{g - green} * (g - green) + long{b - blue} * (b - blue);
    // Only a strictly nearer entry replaces the best, so a tie keeps the lower index.
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = index;
    }
  };
  for (int i = 0; i < 216; ++i) {
    // The index is 36 x red + 6 x green + blue level: pure red is i = 180, entry 196.
    consider(16 + i, kCubeLevels[i / 36], kCubeLevels[i / 6 % 6], kCubeLevels[i % 6]);
  }
  for (int i = 0; i < 24; ++i) consider(232 + i, 8 + 10 * i, 8 + 10 * i, 8 + 10 * i);
  return static_cast<uint8_t>(best);
}

TerminalColours ColoursFor(const Palette& palette8, ColourDepth depth) {
  TerminalColours colours;
  for (int i = 0; i < kPaletteEntries; ++i) {
    const uint8_t r = palette8[3 * i], g = palette8[3 * i + 1], b = palette8[3 * i + 2];
    std::string select;
    if (depth == ColourDepth::kTrueColour) {
      select = "2;" + std::to_string(r) + ';' + std::to_string(g) + ';' + std::to_string(b);
    } else {
      select = "5;" + std::to_string(NearestTableColour(r, g, b));
    }
    colours.foreground[i] = "\x1b[38;" + select + 'm';
    colours.background[i] = "\x1b[48;" + select + 'm';
  }
  return colours;
}

void AppendChangedCells(const std::vector<uint8_t>& dots, std::vector<uint8_t>& shown,
                        const TerminalLayout& layout, const TerminalColours& colours,
                        std::string& out) {
  // Only sizes are compared, so a caller that moves the picture must empty `shown` first, as
  // Redraw does.
  const bool known = shown.size() == dots.size();
  const bool halves = layout.dotsPerCell == 2;
  int foreground = -1, background = -1;  // as last set; -1 when unknown
  for (int row = 0; row < layout.rows; ++row) {
    bool cursorHere = false;  // the cursor already stands on this cell
    for (int column = 0; column < layout.columns; ++column) {
      const size_t upper = static_cast<size_t>(row * layout.dotsPerCell * layout.columns + column);
      const size_t lower = halves ? upper + static_cast<size_t>(layout.columns) : upper;
      if (known && shown[upper] == dots[upper] && shown[lower] == dots[lower]) {
        // Skipping a cell writes nothing, so the next changed one needs a cursor move.
        cursorHere = false;
        continue;
      }
      if (!cursorHere) AppendCursorTo(out, layout.left + column, layout.top + row);
      const uint8_t top = dots[upper], bottom = dots[lower];
      // The block character paints the upper half in the foreground colour, leaving the lower half
      // to the background.
      if (background != bottom) {
        out += colours.background[bottom];
        background = bottom;
      }
      if (top == bottom) {
        out += ' ';
      } else {
        if (foreground != top) {
          out += colours.foreground[top];
          foreground = top;
        }
        out += kUpperHalfBlock;
      }
      cursorHere = true;
    }
  }
  shown = dots;
}

}  // namespace sylvaxis
