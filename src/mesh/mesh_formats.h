// The formats sylvaxis-mesh writes, one row each: the extension of OUT that
// asks for it, the lines of --help that describe it, and whether a forest's
// trees may be converted to it (sylvaxis-forest --mesh, which tells a
// complete mesh of that format from a cut one). A new format is a row here
// and its writer (docs/source.md).
//
// Constants alone: sylvaxis-forest, which runs sylvaxis-mesh, reads this
// table as it reads the programs' names, without linking the converter.
#pragma once

#include <string>
#include <string_view>

namespace sylvaxis::mesh {

enum class Format { kGlb, kGltf, kObj, kPovInclude };

struct MeshFormat {
  Format format;
  std::string_view extension;  // without its dot, in small letters
  std::string_view help;       // after the extension in --help: lines of 80 columns at most
  bool forForest;
};

inline constexpr MeshFormat kMeshFormats[] = {
    {Format::kGlb, "glb", "glTF 2.0 binary\n", true},
    {Format::kGltf, "gltf", "glTF 2.0 JSON with the buffer embedded\n", false},
    {Format::kObj, "obj", "Wavefront OBJ, with its materials in a .mtl file beside it\n", true},
    {Format::kPovInclude, "inc",
     "POV-Ray include of mesh2 objects, declaring the scene's own names,\n"
     "          to be included in place of the scene\n",
     true},
};

// The row of `extension` (without its dot, in small letters), or nullptr;
// only the forest's rows when `forForest`.
inline const MeshFormat* FindMeshFormat(std::string_view extension, bool forForest) {
  for (const MeshFormat& row : kMeshFormats) {
    if (row.extension == extension && (row.forForest || !forForest)) return &row;
  }
  return nullptr;
}

// The extensions of the rows, with `dot` before each, joined as
// "glb, obj or inc" (`last` " or ") or "glb|obj|inc" (`between` and `last`
// "|"); only the forest's rows when `forForest`.
inline std::string MeshFormatList(std::string_view dot, std::string_view between,
                                  std::string_view last, bool forForest) {
  std::string list;
  size_t left = 0;
  for (const MeshFormat& row : kMeshFormats) left += !forForest || row.forForest ? 1 : 0;
  for (const MeshFormat& row : kMeshFormats) {
    if (forForest && !row.forForest) continue;
    list += dot;
    list += row.extension;
    --left;
    if (left > 1) list += between;
    if (left == 1) list += last;
  }
  return list;
}

}  // namespace sylvaxis::mesh
