#include "mesh/levels.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace sylvaxis::mesh {

namespace {

// A twig is left out of level 2 when it is thinner than this share of the
// trunk's radius and shorter than this share of the longest branch.
constexpr double kTwigRadius = 0.1;
constexpr double kTwigLength = 0.15;
// Level 2 keeps kLeavesKept leaves of every kLeafGroup, each scaled by
// kLeafGrowth.
constexpr size_t kLeafGroup = 3;
constexpr size_t kLeavesKept = 2;
constexpr double kLeafGrowth = 1.224744871391589;  // the square root of 3 / 2: the same leaf area

double Length(const ConeRecord& cone) {
  const double d[3] = {cone.cap[0] - cone.base[0], cone.cap[1] - cone.base[1],
                       cone.cap[2] - cone.base[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The mean width of a regular polygon of `sides` corners on the unit circle
// (its perimeter over pi), over all directions it may be seen from.
double MeanWidth(int sides) {
  return 2 * sides * std::sin(std::numbers::pi / sides) / std::numbers::pi;
}

// Whether level 2 leaves the branch out: thin and short.
bool IsTwig(const ConeRecord& cone, const TreeMeasures& tree) {
  return std::fabs(cone.baseRadius) < kTwigRadius * tree.thickest &&
         Length(cone) < kTwigLength * tree.longest;
}

}  // namespace

void Measure(TreeMeasures& m, const ConeRecord& cone) {
  m.thickest = std::max(m.thickest, std::fabs(cone.baseRadius));
  const double length = Length(cone);
  if (std::isfinite(length)) m.longest = std::max(m.longest, length);
}

void AddLevelBranch(LevelTree& t, const ConeRecord& cone) {
  t.axes.insert(t.axes.end(), {static_cast<float>(cone.base[0]), static_cast<float>(cone.base[1]),
                               static_cast<float>(cone.base[2]), static_cast<float>(cone.cap[0]),
                               static_cast<float>(cone.cap[1]), static_cast<float>(cone.cap[2]),
                               static_cast<float>(std::fabs(cone.baseRadius)),
                               static_cast<float>(std::fabs(cone.capRadius))});
}

Levels MakeLevels(const MeshOptions& options, const TreeMeasures& tree, LevelTree branches) {
  Levels l;
  l.tree = tree;
  l.branches = std::move(branches);
  const std::vector<float>& axes = l.branches.axes;
  for (size_t r = 0; r * 8 < axes.size(); ++r) {
    const float* a = &axes[r * 8];
    const ConeRecord cone{{a[0], a[1], a[2]}, a[6], {a[3], a[4], a[5]}, a[7], 0};
    l.twigs.push_back(IsTwig(cone, tree) ? 1 : 0);
  }
  for (int sides = kFewestSides; sides <= options.sides; ++sides) {
    MeshOptions o = options;
    o.sides = sides;
    // Cards stay cards, and crosses crosses: crossed hexagons are fewer
    // triangles only than an ellipsoid.
    o.leaf = options.leaf == LeafShape::kEllipsoid ? LeafShape::kCross : options.leaf;
    l.bySides.push_back(MakeTessellation(o));
  }
  return l;
}

size_t LevelPieceRoom(const Conversion& c) {
  // The crossed cards of the lower levels: 12 vertices for each leaf of a record.
  const auto crosses = static_cast<size_t>(12 * std::max(1, c.tessellation.options.leavesPerTwig));
  return std::max<size_t>(c.tessellation.room, crosses);
}

uint16_t LevelPieceCode(const Levels& l, const Piece* piece) {
  if (piece == nullptr) return 0;
  for (size_t s = 0; s < l.bySides.size(); ++s) {
    for (size_t d = 0; d < kAllPieces; ++d) {
      if (piece == &l.bySides[s].branches[d]) return static_cast<uint16_t>(1 + s * kAllPieces + d);
    }
  }
  throw std::logic_error("a level's branch piece outside the levels' tessellations");
}

const Piece* LevelPieceOf(const Conversion& c, const Levels& l, int level,
                          const std::vector<uint16_t>& branchCodes, bool branch, size_t record) {
  if (!branch) return LevelLeafPiece(c, l, level, record);
  if (level == 0) return &BranchPiece(c, record);
  const uint16_t code = branchCodes[record];
  if (code == 0) return nullptr;
  return &l.bySides[(code - 1u) / kAllPieces].branches[(code - 1u) % kAllPieces];
}

std::string LevelName(const std::string& name, int level) {
  return name + "_LOD" + std::to_string(level);
}

namespace {

// The tube a level below 0 makes of a branch: its tessellation, and the
// cone widened so that the tube is as wide on average as level 0's.
const Tessellation& LevelTube(const Conversion& c, const Levels& l, int level,
                              const ConeRecord& cone, ConeRecord& wider) {
  const double radius = std::fabs(cone.baseRadius);
  const int trunk = level >= 2 ? std::max(kFewestSides, c.tessellation.options.sides / 2)
                               : c.tessellation.options.sides;
  const int sides = SidesByRadius(radius, l.tree.thickest, trunk, kFewestSides);
  // A tube of fewer sides is made as wide on average as level 0's, so that
  // thin branches keep their width in the silhouette.
  wider = cone;
  const double widen = MeanWidth(c.tessellation.options.sides) / MeanWidth(sides);
  wider.baseRadius *= widen;
  wider.capRadius *= widen;
  return l.bySides[static_cast<size_t>(sides - kFewestSides)];
}

}  // namespace

const Piece* LevelBranch(const Conversion& c, const Levels& l, int level, size_t record,
                         const ConeRecord& cone, Vertex* out) {
  const Discs discs = BranchDiscs(c, record);
  if (level == 0) {
    return &MakeBranch(c, record, cone, out);
  }
  if (level >= 2 && IsTwig(cone, l.tree)) return nullptr;
  ConeRecord wider;
  const Tessellation& t = LevelTube(c, l, level, cone, wider);
  // With --closed (no branch's discs found) every level keeps them all.
  const bool closed = c.branchDiscs.empty();
  // A twig's taper (--taper) stays at level 1.
  const auto kept = closed                  ? kBothDiscs
                    : level >= 2            ? kNoDiscs
                    : (discs & kTaper) != 0 ? discs
                                            : static_cast<Discs>(discs | kCapDisc);
  BranchVertices(wider, t, kept, BarkStart(c, record), out, BranchFork(c, record));
  return &t.branches[kept];
}

const Piece* LevelLeafPiece(const Conversion& c, const Levels& l, int level, size_t record) {
  if (level == 0) return &c.tessellation.leaf;
  if (level >= 2 && record % kLeafGroup >= kLeavesKept) return nullptr;
  return &l.bySides.front().leaf;
}

const Piece* LevelLeaf(const Conversion& c, const Levels& l, int level, size_t record,
                       const LeafRecord& leaf, Vertex* out) {
  const Piece* piece = LevelLeafPiece(c, l, level, record);
  if (level == 0) {
    LeafVertices(leaf, c.tessellation, out);
    return piece;
  }
  const Tessellation& t = l.bySides.front();
  if (level == 1) {
    LeafVertices(leaf, t, out);
    return piece;
  }
  if (piece == nullptr) return nullptr;
  LeafRecord larger = leaf;
  larger.scale *= kLeafGrowth;
  // A leaf of a twig the level leaves out hangs on the nearest branch below
  // the twig that it keeps, rather than in the air where the twig was.
  if (record < l.branches.leafBranch.size()) {
    uint32_t branch = l.branches.leafBranch[record];
    bool moved = false;
    while (branch < l.twigs.size() && l.twigs[branch] != 0) {
      branch = l.branches.parents[branch];
      moved = true;
    }
    if (moved && branch < l.twigs.size()) {
      // On the level's own tube of the branch, where it comes nearest the
      // stalk.
      const float* a = &l.branches.axes[8 * static_cast<size_t>(branch)];
      const ConeRecord kept{{a[0], a[1], a[2]}, a[6], {a[3], a[4], a[5]}, a[7], 0};
      ConeRecord wider;
      const Tessellation& tube = LevelTube(c, l, level, kept, wider);
      double stalk[3], on[3];
      LeafStalk(larger, stalk);
      NearestOnTube(wider, tube, stalk, on);
      for (int i = 0; i < 3; ++i) larger.translate[i] += on[i] - stalk[i];
    }
  }
  LeafVertices(larger, t, out);
  return &t.leaf;
}

}  // namespace sylvaxis::mesh
