#!/usr/bin/env python3
"""Writes src/mesh/colour_names.cpp: the standard colour names of POV-Ray
scenes and their values, the table sylvaxis-mesh and the Studio's engine
resolve a texture line's colour name from.

It reads the declarations of a colours file in the forms the mesh tool reads
(src/mesh/materials.cpp, ReadColours): "rgb <r, g, b>", "rgb v", "rgbf v",
"color red r green g blue b" (a value left out is 0), "color NAME" and
"NAME * k" of a colour declared before it. Each value is written as the
shortest text that reads back as the same double, so the table gives the
very values a reading of the file gives; tests/mesh/materials_test.cpp holds
the two against each other where the file is installed.
Run from the top of the tree, once:
  python3 tools/gen_colour_names.py /usr/share/povray-3.7/include/colors.inc > src/mesh/colour_names.cpp
"""
import re
import sys


def colour_of(text, known):
    words = re.findall(r"[A-Za-z_][A-Za-z0-9_]*|[-+]?[0-9.]+(?:[eE][-+]?[0-9]+)?|[<>,*]", text)
    if words and words[0] in ("color", "colour"):
        words = words[1:]
    if not words:
        return None
    if words[0] in ("rgb", "rgbf", "rgbt", "rgbft"):
        rest = words[1:]
        if rest[:1] == ["<"]:
            values = [float(w) for w in rest[1:-1] if w != ","]
            return tuple(values[:3])
        if len(rest) == 1:
            return (float(rest[0]),) * 3
        return None
    if words[0] in ("red", "green", "blue"):
        value = {"red": 0.0, "green": 0.0, "blue": 0.0}
        for name, number in zip(words[0::2], words[1::2]):
            value[name] = float(number)
        return (value["red"], value["green"], value["blue"])
    if words[0] in known:
        base = known[words[0]]
        if len(words) == 1:
            return base
        if len(words) == 3 and words[1] == "*":
            k = float(words[2])
            return tuple(c * k for c in base)
    return None


def main():
    text = open(sys.argv[1], encoding="latin-1").read()
    text = re.sub(r"//[^\n]*", "", text)
    known = {}
    for name, body in re.findall(r"#declare\s+(\w+)\s*=\s*([^;]*);", text):
        colour = colour_of(body, known)
        if colour is not None:
            known[name] = colour
    print("// The standard colour names of POV-Ray scenes and their display values,")
    print("// written by tools/gen_colour_names.py; see src/mesh/materials.h.")
    print('#include "mesh/materials.h"')
    print()
    print("namespace sylvaxis::mesh {")
    print()
    print("namespace {")
    print()
    print("struct NamedColour {")
    print("  const char* name;")
    print("  Colour colour;")
    print("};")
    print()
    print("// clang-format off")
    print("constexpr NamedColour kStandardColours[] = {")
    for name in sorted(known):
        r, g, b = (repr(c) for c in known[name])
        print(f'    {{"{name}", {{{r}, {g}, {b}}}}},')
    print("};")
    print("// clang-format on")
    print()
    print("}  // namespace")
    print()
    print("const ColourTable& StandardColours() {")
    print("  static const ColourTable table = [] {")
    print("    ColourTable colours;")
    print("    for (const NamedColour& c : kStandardColours) colours.emplace(c.name, c.colour);")
    print("    return colours;")
    print("  }();")
    print("  return table;")
    print("}")
    print()
    print("}  // namespace sylvaxis::mesh")


main()
