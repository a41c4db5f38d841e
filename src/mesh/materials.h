// The bark and leaf colours of a mesh, from the scene's two texture lines.
//
// A texture line gives a colour when it is `pigment { color NAME }` or
// `color rgb <r, g, b>` (with or without the pigment around it); NAME is one
// of the standard colour names of POV-Ray scenes (StandardColours), or one a
// colours file the user names declares.
// These are display (sRGB) values, as the names mean them (Brown is the
// reddish brown of its name); a mesh's material carries their linear values,
// as glTF's base colour and a renderer's diffuse colour are.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sylvaxis::mesh {

struct Colour {
  double r, g, b;
};

// Used when a texture line gives no colour; display values, as above.
inline constexpr Colour kBarkBrown{0.40, 0.26, 0.13};
inline constexpr Colour kLeafGreen{0.18, 0.45, 0.12};

using ColourTable = std::map<std::string, Colour, std::less<>>;

// The standard colour names and their values, the ones POV-Ray's colors.inc
// declares: the names a texture line may use unless the user names a colours
// file (src/mesh/colour_names.cpp, written by tools/gen_colour_names.py).
const ColourTable& StandardColours();

// POV-Ray's colors.inc where an installed POV-Ray keeps it
// (/usr/share/povray-3.7/include/colors.inc on Debian), or "" when none is.
std::string FindColoursFile();

// A colours file that cannot be read, or that declares a colour no mesh can
// carry: the message names the file (and the line).
struct ColoursError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The colours colors.inc declares: "rgb <r, g, b>", "rgb v", "color red r
// green g blue b" and "Name * k" of a colour declared before it. Other
// declarations are passed over. Throws ColoursError when the file cannot be
// opened or read, is not a regular file (a FIFO or /dev/zero would never
// end), or declares a colour that is not finite.
ColourTable ReadColours(const std::string& path);

// The colour a texture line gives, or nothing.
std::optional<Colour> TextureColour(std::string_view line, const ColourTable& colours);

// Whether each of the colour's values is finite, and whether each lies in
// 0..1, the range of a glTF base colour and an OBJ Kd.
bool IsFinite(const Colour& c);
bool IsWithinRange(const Colour& c);

// The colour with each value brought into 0..1.
Colour Clamped(const Colour& c);

// The linear value of a display colour within 0..1: the sRGB transfer
// function's inverse, c / 12.92 below 0.04045, else ((c + 0.055) / 1.055)^2.4.
Colour Linear(const Colour& display);

}  // namespace sylvaxis::mesh
