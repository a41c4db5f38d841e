// Levels of detail of a tree, built from its records rather than by
// decimating its mesh: level 0 is the mesh itself, each lower level a
// coarser reading of the same records.
//
//   level 0   the mesh as it is without levels
//   level 1   a branch's sides follow its base radius, the thickest branch
//             (the trunk) keeping --sides, never fewer than 3; every leaf
//             two crossed hexagonal cards (8 triangles), or with --leaf=card
//             or cross its card or cards
//   level 2   the trunk at half the sides, the rest following its radius;
//             thin, short twigs left out; two leaves of every three, each
//             made larger so that they cover about the same area, and a
//             leaf of a twig left out hung on the bark of the nearest branch
//             below it that the level keeps
//   level 3   the impostor (mesh/impostor.h): two crossed quads showing
//             pictures of level 0 from the front and the side, where the
//             build can encode them (not the Studio's engine, without libpng)
//
// Level 1 keeps each branch's cap disc and leaves out the base discs that
// level 0 leaves out (a kept branch's parent is thicker and kept too). Level
// 2, seen from afar, has no discs: an open end of a branch a few pixels wide
// does not show, and it is the level whose triangles count most. With
// --closed every level keeps every disc.
#pragma once

#include <cstddef>
#include <vector>

#include "mesh/geometry.h"
#include "mesh/impostor.h"
#include "mesh/mesh_writers.h"
#include "mesh/scene_reader.h"

namespace sylvaxis::mesh {

// The levels made from the records; the impostor comes after them.
inline constexpr int kLevels = 3;

// What the levels are made from, measured during the first reading.
struct TreeMeasures {
  double thickest = 0;  // the largest base radius
  double longest = 0;   // the longest branch
};
void Measure(TreeMeasures& m, const ConeRecord& cone);

// What level 2 hangs the leaves of the twigs it leaves out by, from the
// first reading: each branch record's parent (kNoParent for none) and axis
// (base x y z, cap x y z, base and cap radius), and each leaf record's branch
// (Wind's, UINT32_MAX for none).
struct LevelTree {
  std::vector<uint32_t> parents;
  std::vector<float> axes;
  std::vector<uint32_t> leafBranch;
};
void AddLevelBranch(LevelTree& t, const ConeRecord& cone);

struct Levels {
  TreeMeasures tree;
  LevelTree branches;
  std::vector<uint8_t> twigs;  // whether level 2 leaves each branch record out
  // Card-leaved tessellations of kFewestSides to --sides sides, by sides.
  std::vector<Tessellation> bySides;
  // The impostor, level kLevels, and the material that shows its picture
  // (its PNG); a build that encodes no PNG leaves the image empty and writes
  // levels 0 to 2 alone.
  Impostor impostor;
  Material impostorMaterial;
};

// The levels written: kLevels, and the impostor where there is one.
inline int LevelCount(const Levels& l) {
  return l.impostorMaterial.image.empty() ? kLevels : kLevels + 1;
}
Levels MakeLevels(const MeshOptions& options, const TreeMeasures& tree, LevelTree branches = {});

// The piece a level makes of a record, its vertices in out (room for the
// largest piece: LevelPieceRoom), or nullptr when the level leaves the
// record out. `record` counts the records of the kind from 0.
const Piece* LevelBranch(const Conversion& c, const Levels& l, int level, size_t record,
                         const ConeRecord& cone, Vertex* out);
const Piece* LevelLeaf(const Conversion& c, const Levels& l, int level, size_t record,
                       const LeafRecord& leaf, Vertex* out);
size_t LevelPieceRoom(const Conversion& c);
// The piece LevelLeaf makes of leaf record `record`, or nullptr where the
// level leaves it out: it follows from the record's number alone.
const Piece* LevelLeafPiece(const Conversion& c, const Levels& l, int level, size_t record);

// A level's branch piece (LevelBranch's) as a small number, kept between
// readings for what follows from the pieces alone (the indices, the vertex
// numbers): 1 + kAllPieces times its tessellation's place in bySides + its
// discs, or 0 for none. Level 0's follow from the record numbers instead.
uint16_t LevelPieceCode(const Levels& l, const Piece* piece);
// The piece a level makes of a record, from the branch records' codes (none
// needed at level 0) or, for a leaf, from its number.
const Piece* LevelPieceOf(const Conversion& c, const Levels& l, int level,
                          const std::vector<uint16_t>& branchCodes, bool branch, size_t record);

// The level's node and file name: <name>_LOD<level>, the names engines
// import as a group of levels.
std::string LevelName(const std::string& name, int level);

void WriteGltfLevels(const Conversion& c, const Levels& l, MeshOutputFile& out, bool binary);
void WriteObjLevel(const Conversion& c, const Levels& l, int level, MeshOutputFile& obj,
                   const std::string& mtlName);
void WriteMtl(const Conversion& c, const Levels& l, MeshOutputFile& mtl);

}  // namespace sylvaxis::mesh
