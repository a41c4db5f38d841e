// Wind data: the four values per vertex that engines sway a tree by, which
// the glTF writers put in COLOR_0 (--wind):
//
//   r  distance  from the trunk's base along the branches to the vertex's
//                place on its branch's axis, over the farthest tip's: 0 at
//                the trunk's base, 1 at the farthest branch tip. Every
//                vertex of a leaf has its stalk point's, on its branch.
//   g  depth     the branch's depth, 0 for the trunk, 1 for its children
//                and so on, over the deepest branch's (0 when the tree is
//                one branch). A leaf has its branch's.
//   b  phase     one value in [0, 1) per branch, from its place in the
//                scene: the fraction of (k + 1) times the golden ratio for
//                branch record k, so that branches near each other in the
//                tree are far apart in phase. A leaf has its branch's.
//   a  flutter   on a leaf, 0 at its stalk to 1 at its tip; 0 on branches.
//
// and four more, each branch's pivot and its own bend (TEXCOORD_1 and
// TEXCOORD_2 in glTF):
//
//   pivot x y z  where the branch joins its parent (its base point), in the
//                output's axes and units; a leaf has its branch's.
//   weight       0 at the branch's base, where it joins its parent, to 1 at
//                its tip, along its axis; a leaf has its stalk point's, on
//                its branch.
//
// A branch's parent is the branch its base stands in, found as BuriedDiscs
// finds it: from the branches from the root to the latest. A leaf's branch
// is the nearest branch axis to its stalk point (the lowest record of those
// as near, so the branch that carries a leaf wins over a child starting at
// the same point). Leaves come after every branch in the scene, so the
// first reading keeps every branch's axis and, at the first leaf, puts
// each branch into the cells of a grid that its axis passes through; both
// go when that reading ends. What stays is 8 bytes a record: a branch's
// base distance and depth, a leaf's branch and stalk distance. During the
// first reading the wind data takes, besides, 24 bytes of axis a branch and
// the grid: a cell's edge is the branches' mean length, so an axis passes
// through fewer than 6 cells on average (2.5 in the benchmark tree), each
// 4 bytes, with at most one 4-byte bucket a cell entry. The pivots keep 16
// bytes a branch more, its base point and its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mesh/geometry.h"
#include "mesh/scene_reader.h"

namespace sylvaxis::mesh {

struct BranchWind {
  float base;      // distance from the trunk's base to this branch's base
  uint32_t depth;  // 0 for a branch whose base stands in no other
};

struct LeafWind {
  uint32_t branch;  // the branch record it hangs on
  float distance;   // from the trunk's base to its stalk, along the branches
};

struct Wind {
  std::vector<BranchWind> branches;  // by branch record
  std::vector<LeafWind> leaves;      // by leaf record
  // Each branch record's base point in the output's axes and units, and its
  // length in the scene's: x y z length.
  std::vector<float> pivots;
  double farthest = 0;   // the farthest branch tip's distance
  uint32_t deepest = 0;  // the deepest branch's depth
};

// The first reading's state: the branches from the root to the latest, and
// every branch's axis and, from the first leaf on, the grid over them.
struct WindReading {
  struct Open {
    ConeRecord cone;
    size_t record;
  };
  Wind wind;
  std::vector<Open> path;
  std::vector<float> axes;  // base x y z, cap x y z of each branch record
  // The grid: the branches with an axis point in the cells whose hash has
  // bucket b are gridBranches[gridStart[b] .. gridStart[b + 1]), a branch
  // once for each of its points there.
  std::vector<uint32_t> gridStart, gridBranches;
  uint64_t gridMask = 0;  // a cell's bucket is its hash & gridMask
  double cell = 0;        // a grid cell's edge
  double origin[3] = {0, 0, 0};
  double tolerance = 0;  // distances closer than this are as near
  bool gridBuilt = false;
};

// Takes the records of the first reading in the scene's order (every branch
// before the first leaf, as Sylvaxis writes them). Throws SceneError when
// the scene has more branches than 32-bit record numbers reach.
void AddWindBranch(WindReading& r, const ConeRecord& cone, const Tessellation& t);
void AddWindLeaf(WindReading& r, const LeafRecord& leaf);
// The wind data kept for the writers; the rest of the reading's state goes.
Wind FinishWind(WindReading& r);

// One vertex's values: r g b a as above, then its branch's pivot and its
// weight.
struct WindColour {
  float value[4];
  float pivot[3];
  float weight;
};

// Fills out[0 .. piece.vertices) for branch record `record` made as piece
// (of any tessellation: the levels' too), or for leaf record `record`.
void BranchWindColours(const Wind& w, size_t record, const ConeRecord& cone, const Piece& piece,
                       WindColour* out);
void LeafWindColours(const Wind& w, size_t record, const Piece& piece, WindColour* out);

}  // namespace sylvaxis::mesh
