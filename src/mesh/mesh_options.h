// The options of sylvaxis-mesh, one row each: the word after "--", what it
// takes (nothing, a whole number, a number, one of a few words, a file), its
// default and limits, the formats it is for, and a line saying what it does.
// The command line's parser takes its long options from these rows, and the
// Studio's engine hands the same rows to the page, which makes a control of
// each: a new option is a row here, its case in the parser and its lines of
// --help, and the page offers it with no change of its own.
//
// Constants alone, like mesh/mesh_formats.h.
#pragma once

#include <limits>
#include <string_view>

namespace sylvaxis::mesh {

enum class MeshOptionKind { kFlag, kWhole, kReal, kChoice, kFile };

// Each option's case in the parser; getopt_long returns it.
enum MeshOptionId {
  kSidesOption = 1,
  kLeafOption,
  kLeafSidesOption,
  kScaleOption,
  kUpOption,
  kColoursOption,
  kClosedOption,
  kLodOption,
  kCompressOption,
  kWindOption,
  kLeafTextureOption,
  kBarkTextureOption,
};

struct MeshOptionInfo {
  const char* name;  // the word after "--"
  MeshOptionId id;
  MeshOptionKind kind;
  std::string_view defaultText;  // "" for a flag and a file
  // A whole number's or a number's limits (a number is greater than min
  // when minIsExclusive), the words of a choice separated by blanks.
  double min, max;
  bool minIsExclusive;
  std::string_view choices;
  std::string_view formats;  // the extensions it is for, separated by blanks
  std::string_view meaning;  // one sentence
};

inline constexpr double kNoLimit = std::numeric_limits<double>::infinity();
// The sides of a tube or an ellipsoid (mesh/geometry.h's kFewestSides and
// kMostSides, which the parser holds these to): stated here so that the
// table stays constants alone, for the Studio's engine to read.
inline constexpr int kFewestSidesOption = 3;
inline constexpr int kMostSidesOption = 64;

inline constexpr MeshOptionInfo kMeshOptions[] = {
    {"leaf", kLeafOption, MeshOptionKind::kChoice, "ellipsoid", 0, 0, false, "ellipsoid card cross",
     "glb gltf obj inc",
     "the leaf's shape: its own ellipsoid, a flat card with a leaf drawn on it, or two crossed "
     "cards"},
    {"sides", kSidesOption, MeshOptionKind::kWhole, "8", kFewestSidesOption, kMostSidesOption,
     false, "", "glb gltf obj inc", "sides of a branch tube"},
    {"leaf-sides", kLeafSidesOption, MeshOptionKind::kWhole, "8", kFewestSidesOption,
     kMostSidesOption, false, "", "glb gltf obj inc",
     "sides around a leaf ellipsoid, in half as many bands"},
    {"scale", kScaleOption, MeshOptionKind::kReal, "1", 0, kNoLimit, true, "", "glb gltf obj inc",
     "multiplies every coordinate: the scene's units become this many output units each"},
    {"lod", kLodOption, MeshOptionKind::kFlag, "", 0, 0, false, "", "glb gltf obj",
     "three levels of detail: the tree, then two coarser readings of it"},
    {"wind", kWindOption, MeshOptionKind::kFlag, "", 0, 0, false, "", "glb gltf",
     "wind data in every vertex (COLOR_0), for a tree that sways"},
    {"compress", kCompressOption, MeshOptionKind::kFlag, "", 0, 0, false, "", "glb",
     "the buffer through meshoptimizer's codecs, with 8-bit normals"},
    {"closed", kClosedOption, MeshOptionKind::kFlag, "", 0, 0, false, "", "glb gltf obj inc",
     "keeps every branch's end discs, each branch a closed solid (for printing)"},
    {"up", kUpOption, MeshOptionKind::kChoice, "y", 0, 0, false, "y z", "obj",
     "the up axis of an OBJ file"},
    {"leaf-texture", kLeafTextureOption, MeshOptionKind::kFile, "", 0, 0, false, "", "glb gltf obj",
     "a PNG image for the cards in place of the drawn leaf"},
    {"bark-texture", kBarkTextureOption, MeshOptionKind::kFile, "", 0, 0, false, "", "glb gltf obj",
     "a PNG image for the bark, repeated once per unit of length"},
    {"colors", kColoursOption, MeshOptionKind::kFile, "", 0, 0, false, "", "glb gltf obj",
     "POV-Ray colour declarations for the texture lines' colour names"},
};

inline const char* MeshOptionKindName(MeshOptionKind kind) {
  switch (kind) {
    case MeshOptionKind::kFlag:
      return "flag";
    case MeshOptionKind::kWhole:
      return "whole";
    case MeshOptionKind::kReal:
      return "real";
    case MeshOptionKind::kChoice:
      return "choice";
    case MeshOptionKind::kFile:
      return "file";
  }
  return "flag";
}

}  // namespace sylvaxis::mesh
