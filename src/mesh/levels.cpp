#include "mesh/levels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

}  // namespace

void Measure(TreeMeasures& m, const ConeRecord& cone) {
  m.thickest = std::max(m.thickest, std::fabs(cone.baseRadius));
  const double length = Length(cone);
  if (std::isfinite(length)) m.longest = std::max(m.longest, length);
}

Levels MakeLevels(const MeshOptions& options, const TreeMeasures& tree) {
  Levels l;
  l.tree = tree;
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
  const auto crosses =
      static_cast<uint32_t>(12 * std::max(1, c.tessellation.options.leavesPerTwig));
  return std::max<size_t>(c.tessellation.branches[kBothDiscs].vertices,
                          std::max<uint32_t>(c.tessellation.leaf.vertices, crosses));
}

std::string LevelName(const std::string& name, int level) {
  return name + "_LOD" + std::to_string(level);
}

const Piece* LevelBranch(const Conversion& c, const Levels& l, int level, size_t record,
                         const ConeRecord& cone, Vertex* out) {
  const Discs discs = BranchDiscs(c, record);
  if (level == 0) {
    BranchVertices(cone, c.tessellation, discs, BarkStart(c, record), out);
    return &c.tessellation.branches[discs];
  }
  const double radius = std::fabs(cone.baseRadius);
  const double thickest = l.tree.thickest;
  if (level >= 2 && radius < kTwigRadius * thickest &&
      Length(cone) < kTwigLength * l.tree.longest) {
    return nullptr;
  }
  const int trunk = level >= 2 ? std::max(kFewestSides, c.tessellation.options.sides / 2)
                               : c.tessellation.options.sides;
  const double share = thickest > 0 ? std::min(1.0, radius / thickest) : 1;
  const int sides = std::clamp(static_cast<int>(std::ceil(trunk * share)), kFewestSides, trunk);
  const Tessellation& t = l.bySides[static_cast<size_t>(sides - kFewestSides)];
  // With --closed (no branch's discs found) every level keeps them all.
  const bool closed = c.branchDiscs.empty();
  const auto kept = closed       ? kBothDiscs
                    : level >= 2 ? kNoDiscs
                                 : static_cast<Discs>(discs | kCapDisc);
  // A tube of fewer sides is made as wide on average as level 0's, so that
  // thin branches keep their width in the silhouette.
  ConeRecord wider = cone;
  const double widen = MeanWidth(c.tessellation.options.sides) / MeanWidth(sides);
  wider.baseRadius *= widen;
  wider.capRadius *= widen;
  BranchVertices(wider, t, kept, BarkStart(c, record), out);
  return &t.branches[kept];
}

const Piece* LevelLeaf(const Conversion& c, const Levels& l, int level, size_t record,
                       const LeafRecord& leaf, Vertex* out) {
  if (level == 0) {
    LeafVertices(leaf, c.tessellation, out);
    return &c.tessellation.leaf;
  }
  const Tessellation& t = l.bySides.front();
  if (level == 1) {
    LeafVertices(leaf, t, out);
    return &t.leaf;
  }
  if (record % kLeafGroup >= kLeavesKept) return nullptr;
  LeafRecord larger = leaf;
  larger.scale *= kLeafGrowth;
  LeafVertices(larger, t, out);
  return &t.leaf;
}

}  // namespace sylvaxis::mesh
