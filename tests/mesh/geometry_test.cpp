#include "mesh/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "built_in_leaf.h"

namespace sylvaxis::mesh {
namespace {

ConeRecord Cone() {
  return {{0.1, 0.2, 0.3}, 0.05, {0.2, 0.6, -0.1}, 0.03, 7};
}

LeafRecord Leaf(double scale, double rx, double ry, double rz) {
  LeafRecord leaf = BuiltInLeaf(scale);
  leaf.rotate[0] = rx;
  leaf.rotate[1] = ry;
  leaf.rotate[2] = rz;
  leaf.translate[0] = 1;
  leaf.line = 9;
  return leaf;
}

double Dot3(const float* a, const double* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Every triangle faces the way its vertices' normals point: seen from
// outside it runs counter-clockwise, in every output's axes, a mirroring
// leaf scale included. Every vertex belongs to a triangle.
TEST(Geometry, EveryFaceTurnsOutwards) {
  for (const Axes axes : {Axes::kPovRay, Axes::kYUp, Axes::kZUp}) {
    for (const LeafShape shape : {LeafShape::kEllipsoid, LeafShape::kCard, LeafShape::kCross}) {
      // Three sides and one leaf a twig; eight sides and three leaves a twig,
      // each turned its own way (a spray's cards for kCard).
      for (const int sides : {3, 8}) {
        MeshOptions options;
        options.axes = axes;
        options.leaf = shape;
        options.sides = options.leafSides = sides;
        options.leavesPerTwig = sides == 8 ? 3 : 1;
        options.leafOrient = LeafOrient::kRandom;
        const Tessellation t = MakeTessellation(options);
        const struct {
          const Piece* piece;
          bool leaf;
          double scale;
          Discs discs;
        } cases[] = {{&t.branches[kBothDiscs], false, 0, kBothDiscs},
                     {&t.branches[kBaseDisc], false, 0, kBaseDisc},
                     {&t.branches[kCapDisc], false, 0, kCapDisc},
                     {&t.branches[kNoDiscs], false, 0, kNoDiscs},
                     {&t.leaf, true, 0.5, kNoDiscs},
                     {&t.leaf, true, -0.5, kNoDiscs}};
        for (const auto& c : cases) {
          std::vector<Vertex> v(c.piece->vertices);
          if (c.leaf) {
            LeafVertices(Leaf(c.scale, 30, -50, 70), t, v.data());
          } else {
            BranchVertices(Cone(), t, c.discs, 0, v.data());
          }
          std::vector<bool> used(v.size());
          for (const Triangle& tri : c.piece->triangles) {
            const float* a = v[tri.v[0]].position;
            const float* b = v[tri.v[1]].position;
            const float* d = v[tri.v[2]].position;
            const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
            const double face[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                    u[0] * w[1] - u[1] * w[0]};
            for (const uint32_t k : tri.v) {
              ASSERT_LT(k, v.size());
              used[k] = true;
              EXPECT_GT(Dot3(v[k].normal, face), 0)
                  << "axes " << static_cast<int>(axes) << " sides " << sides << " leaf " << c.leaf
                  << " scale " << c.scale;
            }
          }
          for (size_t k = 0; k < v.size(); ++k) EXPECT_TRUE(used[k]) << "vertex " << k;
        }
      }
    }
  }
}

// POV-Ray rotates about x, then y, then z: the leaf's tip, <0, 4, 0> before
// it is rotated, lands where those turns take it, and the output's axes
// then map it.
TEST(Geometry, LeavesTurnAsPovRayTurnsThem) {
  const struct {
    double rx, ry, rz;
    Axes axes;
    double tip[3];
  } cases[] = {
      {0, 0, 0, Axes::kPovRay, {1, 4, 0}},
      {0, 0, 90, Axes::kPovRay, {-3, 0, 0}},  // +y turns to -x about z
      {90, 0, 0, Axes::kPovRay, {1, 0, 4}},   // +y turns to +z about x
      {90, 90, 0, Axes::kPovRay, {5, 0, 0}},  // then +z to +x about y
      {90, 0, 0, Axes::kYUp, {1, 0, -4}},
      {90, 0, 0, Axes::kZUp, {1, 4, 0}},
  };
  for (const auto& c : cases) {
    MeshOptions options;
    options.axes = c.axes;
    const Tessellation t = MakeTessellation(options);
    std::vector<Vertex> v(t.leaf.vertices);
    LeafVertices(Leaf(1, c.rx, c.ry, c.rz), t, v.data());
    // The last ring is the tip's pole.
    const Vertex& tip = v.back();
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(tip.position[i], c.tip[i], 1e-6)
          << c.rx << " " << c.ry << " " << c.rz << " axis " << i;
    }
  }
}

// Bark is laid on without stretching: u is the length around the circle of
// the branch's mean radius (the same at both rings, so each face maps a
// rectangle) and v the length along the axis, both in the output's units
// (the scene's times --scale) and both running negative, so that an image
// stands upright and unmirrored; v starts where it is told to. The discs map
// their own disc.
TEST(Geometry, BarkCoordinatesAreLengths) {
  const struct {
    double scale, r0, r1;
    float barkV;
  } cases[] = {{1, 0.1, 0.1, 0}, {1, 0.1, 0.05, -0.25f}, {10, 0.02, 0.01, -3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " radii " << c.r0 << " " << c.r1);
    MeshOptions options;
    options.scale = c.scale;
    const Tessellation t = MakeTessellation(options);
    std::vector<Vertex> v(t.branches[kBothDiscs].vertices);
    BranchVertices(ConeRecord{{0, 0, 0}, c.r0, {0, 2, 0}, c.r1, 1}, t, kBothDiscs, c.barkV,
                   v.data());
    const uint32_t ring = static_cast<uint32_t>(options.sides) + 1;
    for (uint32_t j = 0; j < ring; ++j) {
      SCOPED_TRACE(j);
      const double around = 2 * std::numbers::pi * j / options.sides * c.scale;
      EXPECT_NEAR(v[j].uv[0], -around * (c.r0 + c.r1) / 2, 1e-6);
      EXPECT_EQ(v[ring + j].uv[0], v[j].uv[0]);
      EXPECT_EQ(v[j].uv[1], c.barkV);
      EXPECT_NEAR(v[ring + j].uv[1], c.barkV - 2 * c.scale, 1e-5) << "the far ring's v";
    }
    EXPECT_FALSE(std::signbit(v[0].uv[0])) << "the seam's u is +0, written as 0, not -0";
    for (uint32_t k = 2 * ring; k < v.size(); ++k) {
      for (const float uv : v[k].uv) {
        EXPECT_GE(uv, 0.0f);
        EXPECT_LE(uv, 1.0f);
      }
    }
  }
}

// A branch that carries its parent on (as thick at its base as the parent
// at its cap) starts its bark where the parent's stands at that height;
// one growing out of the side, a root, or a branch past a finished subtree
// whose base stands in no open branch starts at 0.
TEST(Geometry, BarkRunsOnFromParentToChild) {
  const ConeRecord trunk{{0, 0, 0}, 0.1, {0, 1, 0}, 0.05, 1};
  const ConeRecord on{{0, 0.95, 0}, 0.05, {0, 2, 0}, 0.03, 2};        // carries the trunk on
  const ConeRecord onAgain{{0, 1.9, 0}, 0.03, {0, 2.5, 0}, 0.02, 3};  // and that one on
  const ConeRecord side{{0, 0.5, 0}, 0.02, {1, 0.6, 0}, 0.01, 4};     // out of the trunk's side
  const ConeRecord apart{{5, 0, 0}, 0.05, {5, 1, 0}, 0.04, 5};        // in no branch
  const struct {
    const char* what;
    double scale;
    std::vector<ConeRecord> cones;
    std::vector<float> barkV;
  } cases[] = {
      {"a child carrying on", 1, {trunk, on}, {0, 0.95f}},
      {"two generations", 1, {trunk, on, onAgain}, {0, 0.95f, 1.9f}},
      {"scaled", 10, {trunk, on, onAgain}, {0, 9.5f, 19}},
      {"a side branch after a subtree", 1, {trunk, on, onAgain, side}, {0, 0.95f, 1.9f, 0}},
      {"a second root", 1, {trunk, apart}, {0, 0}},
  };
  for (const auto& c : cases) {
    MeshOptions options;
    options.scale = c.scale;
    const Tessellation t = MakeTessellation(options);
    BuriedDiscs b;
    for (const ConeRecord& cone : c.cones) AddBranch(b, cone, t);
    ASSERT_EQ(b.barkV.size(), c.barkV.size()) << c.what;
    for (size_t k = 0; k < c.barkV.size(); ++k) {
      // v runs negative from the root (BarkCoordinatesAreLengths).
      EXPECT_NEAR(b.barkV[k], -c.barkV[k], 1e-5) << c.what << ", branch " << k;
    }
  }
}

// A card's image stands upright on it: v runs from the tip (0) down to the
// stalk (1), u across from left to right seen from the card's front, for
// both cards of the cross as well.
TEST(Geometry, CardImagesStandUpright) {
  for (const LeafShape shape : {LeafShape::kCard, LeafShape::kCross}) {
    MeshOptions options;
    options.leaf = shape;
    options.axes = Axes::kPovRay;
    const Tessellation t = MakeTessellation(options);
    std::vector<Vertex> v(t.leaf.vertices);
    LeafVertices(Leaf(1, 0, 0, 0), t, v.data());
    for (const Vertex& corner : v) {
      // The upright leaf runs from its stalk at y = 0 to its tip at y = 4.
      EXPECT_NEAR(corner.uv[1], 1 - corner.position[1] / 4, 1e-6);
    }
    // The first card faces -z, towards POV-Ray's camera: u grows with x.
    const uint32_t per = shape == LeafShape::kCross ? 6 : 4;
    for (uint32_t k = 0; k < per; ++k) {
      EXPECT_NEAR(v[k].uv[0], v[k].position[0] / 2, 1e-6) << "corner " << k;  // x from 0 to 2
    }
  }
}

// Every leaf of a twig hangs from the record's stalk point, is the record's
// leaf times --leaf-scale (within the size jitter), faces as --leaf-orient
// says, and is drawn from the record's numbers alone: the same leaves for
// the same numbers at any line, other leaves for a record that differs.
TEST(Geometry, LeavesOfATwigHangFromTheRecordsStalk) {
  const struct {
    const char* what;
    LeafShape shape;
    LeafOrient orient;
    int leaves;
    double scale;
  } cases[] = {
      {"ellipsoids, the scene's facing", LeafShape::kEllipsoid, LeafOrient::kScene, 4, 1.5},
      {"cards of a spray, the scene's facing", LeafShape::kCard, LeafOrient::kScene, 6, 1.5},
      {"crossed cards at random", LeafShape::kCross, LeafOrient::kRandom, 3, 0.5},
      {"cards face up", LeafShape::kCard, LeafOrient::kUp, 5, 1},
      {"one card face up", LeafShape::kCard, LeafOrient::kUp, 1, 1},
      {"one ellipsoid, larger", LeafShape::kEllipsoid, LeafOrient::kScene, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MeshOptions plain;
    plain.leaf = c.shape;
    plain.axes = Axes::kPovRay;
    MeshOptions options = plain;
    options.leafOrient = c.orient;
    options.leavesPerTwig = c.leaves;
    options.leafScale = c.scale;
    const Tessellation t = MakeTessellation(options);
    ASSERT_EQ(t.leaf.vertices, t.oneLeaf * static_cast<uint32_t>(c.leaves));
    ASSERT_EQ(t.leaf.along.size(), t.leaf.vertices);
    LeafRecord leaf = Leaf(0.5, 30, -50, 70);
    double stalk[3];
    LeafStalk(leaf, stalk);
    std::vector<Vertex> v(t.leaf.vertices), again(t.leaf.vertices), moved(t.leaf.vertices);
    LeafVertices(leaf, t, v.data());
    LeafVertices(leaf, t, again.data());
    LeafRecord elsewhere = leaf;
    elsewhere.line = 12345;
    LeafVertices(elsewhere, t, moved.data());
    for (size_t k = 0; k < v.size(); ++k) {
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(v[k].position[i], again[k].position[i]);
        ASSERT_EQ(v[k].position[i], moved[k].position[i]);
      }
    }
    // The record's own leaf, in the plain mesh: its farthest point from the
    // stalk (a card's upper corner, sqrt(1 + 4^2) of the record's scale
    // away; a spray's, twice as long and four times as wide, sqrt(4^2 + 8^2)).
    const Tessellation one = MakeTessellation(plain);
    std::vector<Vertex> own(one.leaf.vertices);
    LeafVertices(leaf, one, own.data());
    const auto reach = [&](const Vertex* first, uint32_t count) {
      double far = 0;
      for (uint32_t k = 0; k < count; ++k) {
        const double d[3] = {first[k].position[0] - stalk[0], first[k].position[1] - stalk[1],
                             first[k].position[2] - stalk[2]};
        far = std::max(far, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
      }
      return far;
    };
    const double ownReach =
        reach(own.data(), one.oneLeaf) * (Clustered(options) ? std::sqrt(80.0 / 17) : 1);
    for (int k = 0; k < c.leaves; ++k) {
      SCOPED_TRACE("leaf " + std::to_string(k));
      const Vertex* first = &v[static_cast<size_t>(k) * t.oneLeaf];
      // The stalk: the mean of the vertices at along 0 (a pole, a card's
      // lower edge, a hexagon's lowest corner).
      double sum[3] = {0, 0, 0};
      int count = 0;
      for (uint32_t j = 0; j < t.oneLeaf; ++j) {
        if (t.leaf.along[j] != 0) continue;
        for (int i = 0; i < 3; ++i) sum[i] += first[j].position[i];
        ++count;
      }
      ASSERT_GT(count, 0);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(sum[i] / count, stalk[i], 1e-6);
      const double size = reach(first, t.oneLeaf) / ownReach / c.scale;
      EXPECT_GT(size, 0.84);
      EXPECT_LT(size, 1.16);
      if (c.orient == LeafOrient::kUp && c.shape == LeafShape::kCard) {
        EXPECT_GT(std::fabs(first[0].normal[1]), 0.93);  // tilted 20 degrees at most
      }
      if (c.orient == LeafOrient::kScene && k == 0 && !Clustered(options)) {
        // The scene's own leaf, sized about its stalk.
        EXPECT_NEAR(size, 1, 1e-6);
        for (uint32_t j = 0; j < t.oneLeaf; ++j) {
          for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(first[j].position[i] - stalk[i], (own[j].position[i] - stalk[i]) * c.scale,
                        1e-6);
          }
        }
      }
    }
    // The leaves of a twig part from one another, and another record (another
    // turn of the same leaf) draws other jitters: their tips differ.
    const size_t tip = static_cast<size_t>(
        std::max_element(t.leaf.along.begin(), t.leaf.along.begin() + t.oneLeaf) -
        t.leaf.along.begin());
    for (int k = 1; k < c.leaves; ++k) {
      const Vertex& mine = v[static_cast<size_t>(k) * t.oneLeaf + tip];
      EXPECT_GT(std::fabs(mine.position[0] - v[tip].position[0]) +
                    std::fabs(mine.position[2] - v[tip].position[2]),
                1e-4);
    }
    if (c.leaves > 1) {
      LeafRecord other = leaf;
      other.rotate[0] += 1;
      std::vector<Vertex> w(t.leaf.vertices);
      LeafVertices(other, t, w.data());
      const size_t last = (static_cast<size_t>(c.leaves) - 1) * t.oneLeaf + tip;
      EXPECT_NE(w[last].position[1], v[last].position[1]);
    }
  }
}

TEST(Geometry, PiecesHaveTheirCounts) {
  MeshOptions options;
  const Tessellation t = MakeTessellation(options);
  // A tube of 8 sides (the seam twice) and its two discs; an ellipsoid of 8
  // sides in 4 bands, one triangle a quad at the poles, whose vertex each
  // triangle has its own.
  EXPECT_EQ(t.branches[kBothDiscs].vertices, 34u);
  EXPECT_EQ(t.branches[kBothDiscs].triangles.size(), 28u);
  EXPECT_EQ(t.leaf.vertices, 43u);
  EXPECT_EQ(t.leaf.triangles.size(), 48u);
  options.leaf = LeafShape::kCard;
  EXPECT_EQ(MakeTessellation(options).leaf.triangles.size(), 2u);
}

// A disc is left out only when all of its polygon lies inside another
// branch's tube of flat faces; the branch a base stands in is found on the
// path from the root, past a finished subtree.
TEST(Geometry, BuriedDiscs) {
  const ConeRecord trunk{{0, 0, 0}, 0.1, {0, 1, 0}, 0.05, 1};
  const ConeRecord thin{{0, 0.95, 0}, 0.03, {0, 2, 0}, 0.02, 2};      // inside the trunk's end
  const ConeRecord thick{{0, 0.95, 0}, 0.2, {0, 2, 0}, 0.1, 3};       // the trunk's end inside it
  const ConeRecord aside{{0, 0.95, 0}, 0.05, {1, 0.95, 0}, 0.04, 4};  // its disc reaches y = 1
  const ConeRecord twig{{0, 1.9, 0}, 0.015, {0, 3, 0}, 0.01, 5};
  const ConeRecord low{{0, 0.5, 0}, 0.02, {1, 0.6, 0}, 0.01, 6};  // after thin's subtree
  // As wide as the trunk at its base: that disc lies on the trunk's faces.
  const ConeRecord same{{0, 0.95, 0}, 0.0525, {0, 2, 0}, 0.03, 7};
  const struct {
    const char* what;
    std::vector<ConeRecord> cones;
    std::vector<uint8_t> kept;
  } cases[] = {
      {"a thin child", {trunk, thin}, {kBothDiscs, kCapDisc}},
      {"a thick child", {trunk, thick}, {kBaseDisc, kBothDiscs}},
      {"a child aside", {trunk, aside}, {kBothDiscs, kBothDiscs}},
      {"a child as wide", {trunk, same}, {kBaseDisc, kBothDiscs}},
      {"a subtree, then a sibling",
       {trunk, thin, twig, low},
       {kBothDiscs, kCapDisc, kCapDisc, kCapDisc}},
      {"a root alone", {trunk}, {kBothDiscs}},
  };
  const Tessellation t = MakeTessellation(MeshOptions{});
  for (const auto& c : cases) {
    BuriedDiscs buried;
    for (const ConeRecord& cone : c.cones) AddBranch(buried, cone, t);
    EXPECT_EQ(buried.kept, c.kept) << c.what;
  }
}

TEST(Geometry, AMeshBeyondSinglePrecisionIsRefusedAtItsLine) {
  MeshOptions options;
  options.scale = 1e30;
  const Tessellation t = MakeTessellation(options);
  std::vector<Vertex> v(t.branches[kBothDiscs].vertices);
  ConeRecord cone = Cone();
  cone.cap[0] = 1e10;
  try {
    BranchVertices(cone, t, kBothDiscs, 0, v.data());
    ADD_FAILURE() << "no error";
  } catch (const SceneError& e) {
    EXPECT_EQ(e.line, 7);
  }
}

}  // namespace
}  // namespace sylvaxis::mesh

namespace sylvaxis::mesh {
namespace {

// The corners of a piece's triangles, each as its position's bytes, so that
// the seam's two copies of a corner are one.
using Corner = std::array<float, 3>;
Corner At(const Vertex& v) {
  return {v.position[0], v.position[1], v.position[2]};
}

// Branches with rings along them, a taper and a fork's normals: every face
// turns outwards, a tube with its base disc and its taper is closed (every
// edge between corners belongs to two triangles), the end rings are the
// straight cone's, a leaning branch sags between them and an upright one
// does not, and the taper's tip stands kTaperLength cap radii beyond the cap.
TEST(Geometry, ShapedBranches) {
  const ConeRecord leaning = Cone();
  const ConeRecord upright{{0, 0, 0}, 0.05, {0, 1, 0}, 0.03, 3};
  const struct {
    int rings;
    bool taper;
    const ConeRecord* cone;
    double sag;  // of the middle ring's centre, downwards, as a share of kSag * length
  } cases[] = {{2, true, &leaning, 0},
               {5, false, &leaning, 1},
               {5, true, &leaning, 1},
               {4, true, &upright, 0},
               {16, false, &leaning, 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE("rings " + std::to_string(k.rings) + (k.taper ? ", taper" : ""));
    MeshOptions options;
    options.axes = Axes::kPovRay;
    options.rings = k.rings;
    options.taper = k.taper;
    const Tessellation t = MakeTessellation(options);
    MeshOptions straightOptions = options;
    straightOptions.rings = 2;
    const Tessellation straight = MakeTessellation(straightOptions);
    const ConeRecord& cone = *k.cone;
    const Discs discs = k.taper ? static_cast<Discs>(kBaseDisc | kTaper) : kBothDiscs;
    const Piece& piece = t.branches[discs];
    std::vector<Vertex> v(piece.vertices), s(straight.branches[kBothDiscs].vertices);
    BranchVertices(cone, t, discs, 0, v.data());
    BranchVertices(cone, straight, kBothDiscs, 0, s.data());

    std::map<std::pair<Corner, Corner>, int> edges;
    for (const Triangle& tri : piece.triangles) {
      const Vertex &a = v[tri.v[0]], &b = v[tri.v[1]], &d = v[tri.v[2]];
      const double u[3] = {b.position[0] - a.position[0], b.position[1] - a.position[1],
                           b.position[2] - a.position[2]};
      const double w[3] = {d.position[0] - a.position[0], d.position[1] - a.position[1],
                           d.position[2] - a.position[2]};
      const double face[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                              u[0] * w[1] - u[1] * w[0]};
      for (const uint32_t c : tri.v) EXPECT_GT(Dot3(v[c].normal, face), 0) << "vertex " << c;
      for (int e = 0; e < 3; ++e) {
        Corner p = At(v[tri.v[e]]), q = At(v[tri.v[(e + 1) % 3]]);
        if (q < p) std::swap(p, q);
        if (p != q) ++edges[{p, q}];
      }
    }
    if (k.taper) {
      for (const auto& [edge, count] : edges) EXPECT_EQ(count, 2) << "an open edge";
    }

    const uint32_t ring = 9;  // 8 sides, the seam twice
    for (uint32_t j = 0; j < ring; ++j) {
      EXPECT_EQ(At(v[j]), At(s[j])) << "base ring, corner " << j;
      EXPECT_EQ(At(v[(k.rings - 1) * ring + j]), At(s[ring + j])) << "cap ring, corner " << j;
    }
    double length = 0, dy = 0, ay = 0;
    for (int i = 0; i < 3; ++i) length += std::pow(cone.cap[i] - cone.base[i], 2);
    length = std::sqrt(length);
    const double axisY = (cone.cap[1] - cone.base[1]) / length;
    if (k.rings % 2 == 1) {
      const uint32_t middle = (k.rings - 1) / 2 * ring;
      for (uint32_t j = 0; j < 8; ++j) dy += v[middle + j].position[1] / 8.0;
      ay = (cone.base[1] + cone.cap[1]) / 2;
      // The sag's down share across the axis: 1 - axisY^2 of kSag * length.
      EXPECT_NEAR(ay - dy, k.sag * kSag * length * (1 - axisY * axisY), 1e-6);
    }
    if (k.taper) {
      const Vertex& tip = v[piece.vertices - 1];
      const double cap[3] = {cone.cap[0], cone.cap[1], cone.cap[2]};
      for (int i = 0; i < 3; ++i) {
        const double axis = (cone.cap[i] - cone.base[i]) / length;
        EXPECT_NEAR(tip.position[i], cap[i] + axis * kTaperLength * cone.capRadius, 1e-6);
      }
    }
  }
}

// A branch that carries its parent on takes the parent's normals at its
// first ring (--soft-forks): across the parent's axis, leaning by its slope.
TEST(Geometry, SoftForkNormals) {
  MeshOptions options;
  options.axes = Axes::kPovRay;
  options.rings = 3;
  options.softForks = true;
  const Tessellation t = MakeTessellation(options);
  const ConeRecord child = Cone();
  const Fork fork{{0, 1, 0}, 0.1F};
  std::vector<Vertex> v(t.branches[kNoDiscs].vertices), own(v.size());
  BranchVertices(child, t, kNoDiscs, 0, v.data(), &fork);
  BranchVertices(child, t, kNoDiscs, 0, own.data());
  for (uint32_t j = 0; j < 8; ++j) {
    const float* n = v[j].normal;
    EXPECT_NEAR(n[1] / std::hypot(n[0], n[2]), 0.1, 1e-5) << "corner " << j;
    EXPECT_EQ(At(v[j]), At(own[j]));
    // The rings after the first keep the branch's own normals.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[9 + j].normal[i], own[9 + j].normal[i]);
  }
}

}  // namespace
}  // namespace sylvaxis::mesh
