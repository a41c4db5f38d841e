/*
 * Checks how colours are read from POV-Ray declarations and texture lines, and how display values
 * become linear ones. ReadColours turns a file of declarations into a table, and TextureColour
 * looks a texture line up in such a table, giving nothing when the line is not a plain colour it
 * can resolve. The built-in table from StandardColours goes through the same lookup, and is
 * compared with an installed colors.inc where there is one.
 */
#include "mesh/materials.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace sylvaxis::mesh {
namespace {

TEST(Materials, ColoursFromTheDeclarationsAndTextureLines) {
  const std::string path = ::testing::TempDir() + "colours." + std::to_string(getpid()) + ".inc";
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // closed before ReadColours opens the file.
  std::ofstream(path) << "#declare Colors_Inc_Temp = version;\n"
                         "#declare Green   = rgb <0, 1, 0>;\n"
                         "#declare White   = rgb 1;\n"
                         "#declare Clear   = rgbf 1;\n"
                         "#declare Gray50 = White*0.50;\n"
                         "#declare Brown = color red 0.647059 green 0.164706 blue 0.164706;\n"
                         "#declare Glass = rgbf <1, 1, 1, 0.9>;  // a comment\n";
  const ColourTable colours = ReadColours(path);
  std::remove(path.c_str());

  // Gray50 depends on an earlier declaration: White is rgb 1, so 1 * 0.50 gives 0.5 in each
  // channel. Glass and Clear lose their filter component and keep only red, green and blue. Brown
  // is declared, yet the line that adds a finish gives no colour.
  const struct {
    const char* line;
    bool found;
    Colour colour;
  } cases[] = {
      {"pigment { color Brown }", true, {0.647059, 0.164706, 0.164706}},
      {"pigment { color Gray50 }", true, {0.5, 0.5, 0.5}},
      {"pigment {color Green}", true, {0, 1, 0}},
      {"color rgb <0.2, 0.3, 0.4>", true, {0.2, 0.3, 0.4}},
      {"pigment { color rgb < .2, .3, .4 > }", true, {0.2, 0.3, 0.4}},
      {"pigment { color Glass }", true, {1, 1, 1}},
      {"pigment { color Clear }", true, {1, 1, 1}},
      {"pigment { color Tan }", false, {}},  // not declared
      {"texture { Bark }", false, {}},
      {"pigment { color Brown } finish { phong 1 }", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    const std::optional<Colour> got = TextureColour(c.line, colours);
    ASSERT_EQ(got.has_value(), c.found) << c.line;
    // Past the assertion, an empty result is the expected one, with no channels to compare.
    if (!got) continue;
    EXPECT_DOUBLE_EQ(got->r, c.colour.r) << c.line;
    EXPECT_DOUBLE_EQ(got->g, c.colour.g) << c.line;
    EXPECT_DOUBLE_EQ(got->b, c.colour.b) << c.line;
  }
}

TEST(Materials, DisplayColoursBecomeLinear) {
  // The two pieces of the transfer function meet at 0.04045 (to 1e-7);
  // Brown is colors.inc's.
  const struct {
    double display, linear;
  } cases[] = {{0, 0},
               {0.02, 0.02 / 12.92},
               {0.04045, 0.0031308},
               {0.5, 0.2140411},
               {0.647059, 0.3762623},
               {0.164706, 0.0231534},
               {1, 1}};
  for (const auto& c : cases) {
    const Colour got = Linear({c.display, c.display, c.display});
    EXPECT_NEAR(got.r, c.linear, 1e-7) << c.display;
    EXPECT_EQ(got.r, got.g);
    EXPECT_EQ(got.r, got.b);
  }
  // Just below the join the straight piece must apply: 0.04045 / 12.92 is about 0.0031308, held
  // here a hundred times closer than in the rows above.
  EXPECT_NEAR(Linear({0.04045 - 1e-12, 0, 0}).r, 0.04045 / 12.92, 1e-9);
}

TEST(Materials, TheStandardColourNames) {
  const ColourTable& colours = StandardColours();
  // Every colour the presets name.
  for (const char* name : {"Brown", "Green", "Tan", "DarkBrown", "ForestGreen", "YellowGreen",
                           "LimeGreen", "DarkTan", "DarkOliveGreen", "Sienna", "DarkGreen"}) {
    EXPECT_TRUE(colours.count(name)) << name;
  }
  EXPECT_EQ(colours.at("Brown").r, 0.647059);
  // A texture line reads its colour from them as from a file's.
  const std::optional<Colour> gray = TextureColour("color Gray50", colours);
  ASSERT_TRUE(gray);
  EXPECT_EQ(gray->g, 0.5);
}

// The table is the installed colors.inc's declarations, name for name and
// value for value, exactly as a reading of that file gives them: a mesh made
// with the table is the mesh made with --colors=colors.inc.
TEST(Materials, TheStandardColourNamesAreTheInstalledColoursFile) {
  const std::string path = FindColoursFile();
  if (path.empty()) GTEST_SKIP() << "no POV-Ray colors.inc installed";
  const ColourTable file = ReadColours(path);
  const ColourTable& table = StandardColours();
  for (const auto& [name, colour] : file) {
    const auto found = table.find(name);
    // Fatal, because the lines below dereference the iterator.
    ASSERT_NE(found, table.end()) << name << " of " << path << " is not in the table";
    EXPECT_EQ(found->second.r, colour.r) << name;
    EXPECT_EQ(found->second.g, colour.g) << name;
    EXPECT_EQ(found->second.b, colour.b) << name;
  }
  // The loop above misses names that only the table has; this opposite pass finds them.
  for (const auto& [name, colour] : table)
    EXPECT_TRUE(file.count(name)) << name << " is not in " << path;
}

}  // namespace
}  // namespace sylvaxis::mesh
