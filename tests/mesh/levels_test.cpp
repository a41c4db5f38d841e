#include "mesh/levels.h"

#include <gtest/gtest.h>

#include <vector>

#include "built_in_leaf.h"

namespace sylvaxis::mesh {
namespace {

// An upright branch of the given base radius and length.
ConeRecord Branch(double radius, double length) {
  return {{0, 0, 0}, radius, {0, length, 0}, radius * 0.8, 3};
}

// The sides of the tube a level makes of a branch, or 0 when the level
// leaves it out.
int SidesAt(int level, const ConeRecord& cone, int trunkSides) {
  Conversion c;
  MeshOptions options;
  options.sides = trunkSides;
  options.axes = Axes::kYUp;
  c.tessellation = MakeTessellation(options);
  c.branchDiscs = {kBothDiscs};  // not --closed, and nothing buried
  TreeMeasures tree;
  Measure(tree, Branch(1, 10));  // the trunk
  Measure(tree, cone);
  const Levels l = MakeLevels(options, tree);
  std::vector<Vertex> out(LevelPieceRoom(c));
  const Piece* piece = LevelBranch(c, l, level, 0, cone, out.data());
  if (piece == nullptr) return 0;
  // The tube is 2 rings of sides + 1 vertices, and a disc of sides each:
  // both at levels 0 and 1 (no disc lies inside another here), none at
  // level 2.
  const uint32_t discs = level < 2 ? 2 : 0;
  return static_cast<int>((piece->vertices - 2) / (2 + discs));
}

// Level 0 is the mesh itself; below it the sides follow the base radius,
// the trunk keeping --sides at level 1 and half of them at level 2, never
// fewer than 3; level 2 leaves out a branch only when it is both thin and
// short.
TEST(Levels, SidesFollowTheRadius) {
  const struct {
    int level;
    double radius, length;
    int trunkSides, sides;
  } cases[] = {
      {0, 0.05, 0.1, 8, 8}, {1, 1, 10, 8, 8},   {1, 0.5, 5, 8, 4},   {1, 0.3, 5, 8, 3},
      {1, 0.01, 0.1, 8, 3}, {1, 0.5, 5, 3, 3},  {1, 0.26, 5, 16, 5}, {2, 1, 10, 8, 4},
      {2, 0.5, 5, 8, 3},    {2, 0.09, 1, 8, 0}, {2, 0.09, 2, 8, 3},  {2, 0.2, 1, 8, 3},
      {2, 1, 10, 3, 3},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(SidesAt(k.level, Branch(k.radius, k.length), k.trunkSides), k.sides)
        << "level " << k.level << ", radius " << k.radius << ", length " << k.length << ", --sides "
        << k.trunkSides;
  }
}

// Level 2 keeps two leaves of every three, each larger by the square root of
// 3/2, as crossed cards; level 1 keeps every leaf as crossed cards.
TEST(Levels, FewerLargerLeafCards) {
  Conversion c;
  MeshOptions options;
  options.axes = Axes::kYUp;
  c.tessellation = MakeTessellation(options);
  const Levels l = MakeLevels(options, TreeMeasures{1, 10});
  LeafRecord leaf = BuiltInLeaf(1);
  std::vector<Vertex> out(LevelPieceRoom(c));
  int kept[3] = {0, 0, 0};
  for (size_t record = 0; record < 6; ++record) {
    for (int level = 0; level < kLevels; ++level) {
      const Piece* piece = LevelLeaf(c, l, level, record, leaf, out.data());
      if (piece == nullptr) continue;
      ++kept[level];
      if (level == 0) {
        EXPECT_EQ(piece, &c.tessellation.leaf);
        continue;
      }
      EXPECT_EQ(piece->triangles.size(), 8u);
      // The tip of the first card: the leaf is 4 long from its stalk at 0.
      const double tip = out[3].position[1];
      EXPECT_NEAR(tip, level == 1 ? 4 : 4 * 1.224744871391589, 1e-5) << "level " << level;
    }
  }
  EXPECT_EQ(kept[0], 6);
  EXPECT_EQ(kept[1], 6);
  EXPECT_EQ(kept[2], 4);
}

// What the writers keep of a record's piece between readings (the indices
// and vertex numbers follow from it) is the piece the level makes of it:
// a branch's across its radii, its discs and --sides, a leaf's by its number.
TEST(Levels, KeptPiecesAreTheLevelsOwn) {
  const ConeRecord branches[] = {Branch(1, 10), Branch(0.3, 5), Branch(0.09, 1), Branch(0.01, 2)};
  const std::vector<uint8_t> discs[] = {{}, {kBothDiscs}, {kCapDisc}, {kNoDiscs}};
  for (const int sides : {3, 8, 16}) {
    for (const std::vector<uint8_t>& kept : discs) {
      Conversion c;
      MeshOptions options;
      options.sides = sides;
      options.axes = Axes::kYUp;
      c.tessellation = MakeTessellation(options);
      c.branchDiscs = kept;
      TreeMeasures tree;
      for (const ConeRecord& cone : branches) Measure(tree, cone);
      const Levels l = MakeLevels(options, tree);
      std::vector<Vertex> out(LevelPieceRoom(c));
      for (int level = 0; level < kLevels; ++level) {
        for (const ConeRecord& cone : branches) {
          const Piece* piece = LevelBranch(c, l, level, 0, cone, out.data());
          const std::vector<uint16_t> codes = {level == 0 ? uint16_t{0} : LevelPieceCode(l, piece)};
          EXPECT_EQ(LevelPieceOf(c, l, level, codes, true, 0), piece)
              << "level " << level << ", radius " << cone.baseRadius << ", --sides " << sides
              << ", discs " << (kept.empty() ? -1 : kept[0]);
        }
        const LeafRecord leaf = BuiltInLeaf(1);
        for (size_t record = 0; record < 6; ++record) {
          EXPECT_EQ(LevelPieceOf(c, l, level, {}, false, record),
                    LevelLeaf(c, l, level, record, leaf, out.data()))
              << "level " << level << ", leaf " << record;
        }
      }
    }
  }
}

}  // namespace
}  // namespace sylvaxis::mesh
