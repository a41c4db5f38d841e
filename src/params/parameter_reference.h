// The parameters as a user meets them: every key of the parameter file in
// its documented order, with its default as the file would write it, what it
// does in one line, and the limits the checks enforce. The usage text, the
// file that --parameters prints, the README's table and the Studio's
// controls all come from here; tests hold it against SetDefaults and the
// checks, so it cannot drift from them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sylvaxis {

enum class ParameterKind { kText, kReal, kInteger };

struct ParameterInfo {
  std::string_view key;  // as it must stand in the file: "startlength"
  ParameterKind kind;
  std::string_view defaultText;  // the value text that gives the default exactly: "0.35"
  std::string_view meaning;      // one line
  std::string_view limits;       // the checks' limits in words, empty when none
  // A useful range for a slider; the checks, not these, decide what is taken.
  double sliderMin, sliderMax, sliderStep;
};

// Every key, in the order the parameter file documents them. The reader's
// own table of keys is held against this one when it is compiled.
// The limits of each key say what the checks say, in their words ("greater
// than stoplength"), so the tests can hold one against the other.
inline constexpr std::array<ParameterInfo, 14> kParameterReference{{
    {"file", ParameterKind::kText, "treedefl.inc",
     "the scene file to write; empty writes the scene to the standard output",
     "at most 255 characters", 0, 0, 0},
    {"name", ParameterKind::kText, "Tree1",
     "the tree's name: the scene declares NAMEBranches, NAMELeaves and NAME",
     "at most 255 characters", 0, 0, 0},
    {"startlength", ParameterKind::kReal, "0.35", "length of the trunk",
     "greater than stoplength; not 0", 0.05, 2, 0.01},
    {"stoplength", ParameterKind::kReal, "0.03", "a segment this long or shorter becomes a leaf",
     "less than startlength", 0.005, 0.3, 0.001},
    {"thickness", ParameterKind::kReal, "1",
     "branch thickness: 1 is the standard, 2 twice as thick", "not 0", 0.1, 5, 0.1},
    {"maxfactor", ParameterKind::kReal, "1.6",
     "upper end of the random factor by which a segment is shorter than its parent",
     "greater than minfactor; greater than 1.0", 1.01, 3, 0.01},
    {"minfactor", ParameterKind::kReal, "1.3", "lower end of that factor", "greater than 1.0", 1.01,
     3, 0.01},
    {"random", ParameterKind::kInteger, "301275",
     "seed of the random stream: the same seed grows the same tree",
     "a whole number from -2147483648 to 2147483647", 0, 999999, 1},
    {"branches", ParameterKind::kInteger, "3", "children of every branch",
     "at least 1; only the value modulo 256 counts", 1, 8, 1},
    {"maxangle", ParameterKind::kReal, "90",
     "spread of the children around their parent, in degrees",
     "greater than minangle, with room for two children more than minangle apart", 1, 180, 1},
    {"minangle", ParameterKind::kReal, "40",
     "least angle between two children of a branch, in degrees", "less than maxangle", 0, 179, 1},
    {"leafobject", ParameterKind::kText, "sylvaxisleaf",
     "the object placed at every leaf; sylvaxisleaf is the built-in leaf", "at most 255 characters",
     0, 0, 0},
    {"branchtexture", ParameterKind::kText, "pigment { color Brown }",
     "the texture line of the branches", "at most 255 characters", 0, 0, 0},
    {"leaftexture", ParameterKind::kText, "pigment { color Green }",
     "the texture line of the leaves", "at most 255 characters", 0, 0, 0},
}};

std::span<const ParameterInfo> ParameterReference();

// The entry of `key`, or nullptr.
const ParameterInfo* FindParameter(std::string_view key);

// A complete parameter file: a heading comment, then for every key in order a
// comment line with its meaning and the line key=value, each ended by CR LF,
// and a closing comment line so that the last parameter applies too.
// valueTexts[i] is the value of ParameterReference()[i], written as it
// stands; fewer texts than keys take the defaults for the rest. A value that
// cannot stand on its one line (ValueOffItsLine) is never written: the
// answer is then nullopt, and no file.
std::optional<std::string> ParameterFileText(std::span<const std::string> valueTexts);

// The index of the first value text that cannot stand on its line key=value,
// or nullopt. Such a value holds a control byte (below a blank, or DEL): a
// CR or an LF would end its line and begin another key's, a Ctrl-Z would end
// the file, and the rest read otherwise than they show.
std::optional<size_t> ValueOffItsLine(std::span<const std::string> valueTexts);

// The first control byte of `text` that ValueOffItsLine refuses, or nullopt.
std::optional<unsigned char> ControlByteOf(std::string_view text);

// The same with every default: what sylvaxis --parameters prints.
std::string DefaultParameterFileText();

}  // namespace sylvaxis
