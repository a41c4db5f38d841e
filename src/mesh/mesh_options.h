// The options of sylvaxis-mesh, one row each: the word after "--", what it
// takes (nothing, a whole number, a number, one of a few words, a file, a
// display colour #RRGGBB, a name), its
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

enum class MeshOptionKind { kFlag, kWhole, kReal, kChoice, kFile, kColour, kText };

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
  // The branches' shape and the glTF indices.
  kRingsOption,
  kMinSidesOption,
  kTaperOption,
  kSoftForksOption,
  kSmallIndicesOption,
  // The foliage, the colours and the size.
  kLeafScaleOption,
  kLeavesPerTwigOption,
  kLeafOrientOption,
  kBarkColourOption,
  kLeafColourOption,
  kHeightOption,
  // The materials and the wind data.
  kBarkOption,
  kWindAttributeOption,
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
// mesh/geometry.h's kMostRings and kMostLeavesPerTwig, the same way.
inline constexpr int kMostRingsOption = 16;
inline constexpr int kMostLeavesPerTwigOption = 32;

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
    {"rings", kRingsOption, MeshOptionKind::kWhole, "2", 2, kMostRingsOption, false, "",
     "glb gltf obj inc", "rings along each branch: with more, a leaning branch sags gently"},
    {"min-sides", kMinSidesOption, MeshOptionKind::kWhole, "", kFewestSidesOption, kMostSidesOption,
     false, "", "glb gltf obj inc",
     "a branch's sides follow its base radius, none fewer than this (at most --sides)"},
    {"taper", kTaperOption, MeshOptionKind::kFlag, "", 0, 0, false, "", "glb gltf obj inc",
     "a twig's end closes in a short cone instead of a flat disc"},
    {"soft-forks", kSoftForksOption, MeshOptionKind::kFlag, "", 0, 0, false, "", "glb gltf obj inc",
     "a branch that carries its parent on shares its normals at the fork"},
    {"small-indices", kSmallIndicesOption, MeshOptionKind::kFlag, "", 0, 0, false, "", "glb gltf",
     "16-bit indices for every part of at most 65,535 vertices"},
    {"leaf-scale", kLeafScaleOption, MeshOptionKind::kReal, "1", 0, kNoLimit, true, "",
     "glb gltf obj inc", "each leaf this many times its size, about its stalk"},
    {"leaves-per-twig", kLeavesPerTwigOption, MeshOptionKind::kWhole, "1", 1,
     kMostLeavesPerTwigOption, false, "", "glb gltf obj inc",
     "leaves made of each leaf of the scene, spread around its stalk"},
    {"leaf-orient", kLeafOrientOption, MeshOptionKind::kChoice, "scene", 0, 0, false,
     "scene random up", "glb gltf obj inc",
     "how the leaves face: as the scene turns them, each its own way, or face up"},
    {"bark-color", kBarkColourOption, MeshOptionKind::kColour, "", 0, 0, false, "", "glb gltf obj",
     "the display colour of the bark, #RRGGBB, in place of the texture line's"},
    {"leaf-color", kLeafColourOption, MeshOptionKind::kColour, "", 0, 0, false, "", "glb gltf obj",
     "the display colour of the leaves, #RRGGBB, in place of the texture line's"},
    {"height", kHeightOption, MeshOptionKind::kReal, "", 0, kNoLimit, true, "", "glb gltf obj inc",
     "scales the tree to this many units tall (metres in glTF), in place of --scale"},
    {"bark", kBarkOption, MeshOptionKind::kChoice, "plain", 0, 0, false, "plain drawn", "glb gltf",
     "the bark's colour alone, or a bark the program draws, with normal and roughness maps"},
    {"wind-attribute", kWindAttributeOption, MeshOptionKind::kText, "", 0, 0, false, "", "glb gltf",
     "wind data under this attribute name (such as _WIND) in place of COLOR_0"},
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
    case MeshOptionKind::kColour:
      return "colour";
    case MeshOptionKind::kText:
      return "text";
  }
  return "flag";
}

}  // namespace sylvaxis::mesh
