/*
 * Checks the colours BuildPalette makes, first in their own levels of 0 to 63 and then widened to
 * eight bits. A rule on the index's bits covers every entry, a table of written-out colours pins
 * some of them without that arithmetic, and a stored snapshot ties the widened bytes to a real
 * picture.
 */
#include "preview/palette.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/indexed_png.h"
#include "support/test_support.h"

namespace sylvaxis {
namespace {

struct Colour {
  int red, green, blue;
};

// The palette is flat, three components to an entry, so index 12 reads elements 36, 37 and 38.
Colour EntryOf(const Palette& palette, int index) {
  return {palette[3 * index], palette[3 * index + 1], palette[3 * index + 2]};
}

// The counters must give exactly the colours the index's bits RRRGGGBB name.
TEST(Palette, CountersGiveTheBitRuleForEveryEntry) {
  const Palette palette = BuildPalette();
  for (int i = 0; i < kPaletteEntries; ++i) {
    const Colour c = EntryOf(palette, i);
    // Red and green have three bits and blue has two, so steps of 9 and 21 both end at 63, as 9 *
    // 7 and 21 * 3.
    EXPECT_EQ(c.red, 9 * (i >> 5)) << "entry " << i;
    EXPECT_EQ(c.green, 9 * ((i >> 2) & 7)) << "entry " << i;
    EXPECT_EQ(c.blue, 21 * (i & 3)) << "entry " << i;
  }
}

TEST(Palette, TellingEntries) {
  struct Case {
    int index;
    Colour colour;
  };
  const Case cases[] = {
      {0, {0, 0, 0}},  {1, {0, 0, 21}},    {2, {0, 0, 42}},   {3, {0, 0, 63}},
      {4, {0, 9, 0}},  {5, {0, 9, 21}},    {12, {0, 27, 0}},  {31, {0, 63, 63}},
      {32, {9, 0, 0}}, {104, {27, 18, 0}}, {224, {63, 0, 0}}, {255, {63, 63, 63}},
  };
  const Palette palette = BuildPalette();
  for (const Case& c : cases) {
    const Colour got = EntryOf(palette, c.index);
    EXPECT_EQ(got.red, c.colour.red) << "entry " << c.index;
    EXPECT_EQ(got.green, c.colour.green) << "entry " << c.index;
    EXPECT_EQ(got.blue, c.colour.blue) << "entry " << c.index;
  }
  EXPECT_EQ(BranchColour, 104);
  EXPECT_EQ(LeafColour, 12);
}

TEST(Palette, ComponentsWidenToEightBitsRounded) {
  for (int c = 0; c <= 63; ++c) {
    EXPECT_EQ(Component8(static_cast<uint8_t>(c)), std::lround(c * 255.0 / 63.0)) << c;
  }
  // The levels the palette uses.
  EXPECT_EQ(Component8(9), 36);
  // 18 * 255 / 63 is 72.86, so this level tells rounding from truncation, which would give 72.
  EXPECT_EQ(Component8(18), 73);
  EXPECT_EQ(Component8(21), 85);
  EXPECT_EQ(Component8(27), 109);
  EXPECT_EQ(Component8(63), 255);
}

// The golden snapshot of the default tree carries the palette every snapshot
// must have.
TEST(Palette, WidenedPaletteIsTheGoldenSnapshotsPalette) {
  const auto golden = testing::ReadIndexedPng(testing::GoldenPath("preview.png"));
  ASSERT_TRUE(golden.has_value());
  const Palette wide = Palette8(BuildPalette());
  // The loop reads both palettes with the same index, so their sizes must agree before it starts.
  ASSERT_EQ(golden->palette.size(), wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    EXPECT_EQ(golden->palette[i], wide[i]) << "entry " << i / 3 << " component " << i % 3;
  }
}

}  // namespace
}  // namespace sylvaxis
