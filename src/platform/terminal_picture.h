// The preview as character cells of a terminal: how the 320 x 200 picture is
// scaled into the terminal's size and which colour each cell shows. No I/O
// here; the terminal presentation writes what these build.
//
// Each cell covers `factor` pixel columns and 2 x `factor` pixel rows, which
// keeps the picture's shape in cells about twice as tall as wide. With
// half-block characters a cell shows two dots, its upper and lower halves;
// without them (a terminal that is not UTF-8) one. A dot shows a drawn colour
// when any pixel it covers has one (the one most of them have), so however
// far the picture is scaled down no line vanishes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture.h"

namespace sylvaxis {

struct TerminalLayout {
  int factor = 1;         // pixel columns per cell; pixel rows per cell are twice it
  int dotsPerCell = 2;    // 2 with half blocks, 1 without
  int columns = 0;        // cells the picture spans across
  int rows = 0;           // and down
  int left = 0, top = 0;  // its first cell, counted from 0; the picture is centred
  int DotRows() const { return rows * dotsPerCell; }
  int DotHeight() const { return 2 * factor / dotsPerCell; }  // pixel rows per dot
};

// The smallest scale-down that fits the whole picture into a terminal of
// `columns` x `rows` cells (at least 1 x 1).
TerminalLayout LayoutFor(int columns, int rows, bool halfBlocks);

// Colour of each dot, row-major, layout.columns per row.
std::vector<uint8_t> DotsOf(const FrameBuffer& frame, const TerminalLayout& layout);

// How colours are written to the terminal.
enum class ColourDepth { kTrueColour, kTable256 };

// The 256-colour table entry nearest to an 8-bit colour, from the 6 x 6 x 6
// cube and the grey ramp (the first 16 entries differ from one terminal
// theme to the next and are not used).
uint8_t NearestTableColour(uint8_t red, uint8_t green, uint8_t blue);

// The escape sequences that select each palette entry as the foreground and
// as the background colour.
struct TerminalColours {
  std::array<std::string, kPaletteEntries> foreground;
  std::array<std::string, kPaletteEntries> background;
};
TerminalColours ColoursFor(const Palette& palette8, ColourDepth depth);

// Appends to `out` what brings the cells from `shown` to `dots` (both as
// DotsOf gives them; a `shown` of another size counts as unknown, so every
// cell is drawn), and makes `shown` equal to `dots`. Leaves the colours set
// to anything.
void AppendChangedCells(const std::vector<uint8_t>& dots, std::vector<uint8_t>& shown,
                        const TerminalLayout& layout, const TerminalColours& colours,
                        std::string& out);

}  // namespace sylvaxis
