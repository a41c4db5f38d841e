#include "mesh/wind.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "built_in_leaf.h"
#include "mesh/geometry.h"
#include "mesh/glb_container.h"
#include "mesh/mesh_writers.h"
#include "support/scene_text.h"

namespace sylvaxis::mesh {
namespace {

// The golden ratio's fraction times (record + 1), modulo 1.
float Phase(size_t record) {
  return static_cast<float>(std::fmod(static_cast<double>(record + 1) * 0.6180339887498949, 1.0));
}

ConeRecord Cone(double bx, double by, double bz, double cx, double cy, double cz, double r) {
  return {{bx, by, bz}, r, {cx, cy, cz}, r * 0.8, 0};
}

// The built-in leaf with its stalk at p.
LeafRecord Leaf(double x, double y, double z) {
  LeafRecord leaf = BuiltInLeaf(0.01);
  leaf.translate[0] = x;
  leaf.translate[1] = y;
  leaf.translate[2] = z;
  return leaf;
}

// The fixture tree, as the grower lays one out: children start at 95 % of
// their parent's length, leaves too, and leaves come after every branch.
//
//   0 trunk   (0, 0) to (0, 2)            depth 0, base 0
//   1 A       (0, 1.9) to (1, 1.9)        depth 1, base 1.9
//   2 A1      (0.95, 1.9) to (0.95, 3.4)  depth 2, base 2.85, tip 4.35: the farthest
//   3 B       (0, 1.9) to (-1, 1.9)       depth 1, base 1.9 (its base is not in A1 or A)
//   leaf 0 at 95 % of A1; leaf 1 at 95 % of B; leaf 2 where A and B start, on the trunk
const ConeRecord kFixture[] = {
    Cone(0, 0, 0, 0, 2, 0, 0.2),
    Cone(0, 1.9, 0, 1, 1.9, 0, 0.1),
    Cone(0.95, 1.9, 0, 0.95, 3.4, 0, 0.05),
    Cone(0, 1.9, 0, -1, 1.9, 0, 0.1),
};
const LeafRecord kFixtureLeaves[] = {Leaf(0.95, 3.325, 0), Leaf(-0.95, 1.9, 0), Leaf(0, 1.9, 0)};
constexpr double kFarthest = 4.35;

Tessellation Default() {
  MeshOptions options;
  options.axes = Axes::kYUp;
  return MakeTessellation(options);
}

Wind FixtureWind(const Tessellation& t) {
  WindReading r;
  for (const ConeRecord& cone : kFixture) AddWindBranch(r, cone, t);
  for (const LeafRecord& leaf : kFixtureLeaves) AddWindLeaf(r, leaf);
  return FinishWind(r);
}

// The channels at a branch's base and cap rings, and at a leaf's stalk and
// tip poles: distance over the farthest tip's, depth over the deepest's, the
// branch's phase, the leaf's flutter; and the branch's pivot (its base, in
// glTF's axes) with the weight along it, 0 at the joint and 1 at the tip, a
// leaf's its stalk's on its branch.
TEST(Wind, ChannelsOfTheFixture) {
  const Tessellation t = Default();
  const Wind w = FixtureWind(t);
  EXPECT_NEAR(w.farthest, kFarthest, 1e-6);  // base distances are kept as floats
  EXPECT_EQ(w.deepest, 2U);
  const uint32_t cap = t.options.sides + 1;  // the first vertex of the cap ring
  const struct {
    size_t record;
    double base, tip;
    float depth;
  } branches[] = {
      {0, 0, 2 / kFarthest, 0},
      {1, 1.9 / kFarthest, 2.9 / kFarthest, 0.5},
      {2, 2.85 / kFarthest, 1, 1},
      {3, 1.9 / kFarthest, 2.9 / kFarthest, 0.5},
  };
  std::vector<WindColour> out(t.branches[kBothDiscs].vertices);
  for (const auto& b : branches) {
    BranchWindColours(w, b.record, kFixture[b.record], t.branches[kBothDiscs], out.data());
    const WindColour& base = out[0];
    const WindColour& tip = out[cap];
    EXPECT_NEAR(base.value[0], b.base, 1e-6) << "branch " << b.record;
    EXPECT_NEAR(tip.value[0], b.tip, 1e-6) << "branch " << b.record;
    EXPECT_FLOAT_EQ(base.value[1], b.depth) << "branch " << b.record;
    EXPECT_FLOAT_EQ(base.value[2], Phase(b.record)) << "branch " << b.record;
    EXPECT_EQ(base.value[3], 0) << "branch " << b.record;
    EXPECT_EQ(tip.value[3], 0) << "branch " << b.record;
    // The cap disc is at the cap, the base disc at the base.
    EXPECT_EQ(out.back().value[0], tip.value[0]) << "branch " << b.record;
    EXPECT_EQ(out[2 * cap].value[0], base.value[0]) << "branch " << b.record;
    const double* at = kFixture[b.record].base;
    for (const WindColour* v : {&base, &tip, static_cast<const WindColour*>(&out.back())}) {
      EXPECT_FLOAT_EQ(v->pivot[0], static_cast<float>(at[0])) << "branch " << b.record;
      EXPECT_FLOAT_EQ(v->pivot[1], static_cast<float>(at[1])) << "branch " << b.record;
      EXPECT_FLOAT_EQ(v->pivot[2], static_cast<float>(-at[2])) << "branch " << b.record;
    }
    EXPECT_EQ(base.weight, 0) << "branch " << b.record;
    EXPECT_EQ(tip.weight, 1) << "branch " << b.record;
    EXPECT_EQ(out.back().weight, 1) << "branch " << b.record;
  }

  const struct {
    size_t record, branch;
    double distance;
    float depth;
  } leaves[] = {
      {0, 2, 4.275 / kFarthest, 1},
      {1, 3, 2.85 / kFarthest, 0.5},
      {2, 0, 1.9 / kFarthest, 0},  // the trunk carries it, not A or B starting there
  };
  out.resize(t.leaf.vertices);
  for (const auto& l : leaves) {
    EXPECT_EQ(w.leaves[l.record].branch, l.branch) << "leaf " << l.record;
    LeafWindColours(w, l.record, t.leaf, out.data());
    for (const WindColour& v : out) {
      EXPECT_NEAR(v.value[0], l.distance, 1e-6) << "leaf " << l.record;
      EXPECT_FLOAT_EQ(v.value[1], l.depth) << "leaf " << l.record;
      EXPECT_FLOAT_EQ(v.value[2], Phase(l.branch)) << "leaf " << l.record;
    }
    EXPECT_EQ(out.front().value[3], 0) << "leaf " << l.record;  // the stalk's pole
    EXPECT_EQ(out.back().value[3], 1) << "leaf " << l.record;   // the tip's pole
    // Every leaf hangs at 95 % of its branch, from that branch's pivot.
    const double* at = kFixture[l.branch].base;
    for (const WindColour& v : out) {
      EXPECT_NEAR(v.weight, 0.95, 1e-6) << "leaf " << l.record;
      EXPECT_FLOAT_EQ(v.pivot[1], static_cast<float>(at[1])) << "leaf " << l.record;
    }
  }
}

// The pivot is the branch's base where the vertices are: in the output's
// axes, times the scale.
TEST(Wind, PivotsInTheOutputsAxes) {
  const ConeRecord cone = Cone(1, 2, 3, 1, 5, 3, 0.5);
  const struct {
    Axes axes;
    double scale;
    float pivot[3];
  } cases[] = {
      {Axes::kYUp, 1, {1, 2, -3}},
      {Axes::kZUp, 2, {2, 6, 4}},
      {Axes::kPovRay, 0.5, {0.5, 1, 1.5}},
  };
  for (const auto& k : cases) {
    MeshOptions options;
    options.axes = k.axes;
    options.scale = k.scale;
    const Tessellation t = MakeTessellation(options);
    WindReading r;
    AddWindBranch(r, cone, t);
    const Wind w = FinishWind(r);
    std::vector<WindColour> out(t.branches[kBothDiscs].vertices);
    BranchWindColours(w, 0, cone, t.branches[kBothDiscs], out.data());
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(out.back().pivot[i], k.pivot[i]) << k.scale << " axis " << i;
    }
  }
}

// A tree of leaves alone, or of one branch: nothing to divide by gives 0.
TEST(Wind, NoBranchesOrOneBranch) {
  const Tessellation t = Default();
  WindReading bare;
  AddWindLeaf(bare, Leaf(1, 2, 3));
  const Wind leavesOnly = FinishWind(bare);
  std::vector<WindColour> out(t.leaf.vertices);
  LeafWindColours(leavesOnly, 0, t.leaf, out.data());
  EXPECT_EQ(out.front().value[0], 0);
  EXPECT_EQ(out.front().value[1], 0);
  EXPECT_EQ(out.back().value[3], 1);

  WindReading one;
  AddWindBranch(one, kFixture[0], t);
  const Wind trunk = FinishWind(one);
  out.resize(t.branches[kBothDiscs].vertices);
  BranchWindColours(trunk, 0, kFixture[0], t.branches[kBothDiscs], out.data());
  EXPECT_EQ(out[0].value[0], 0);
  EXPECT_EQ(out[t.options.sides + 1].value[0], 1);
  EXPECT_EQ(out[0].value[1], 0);
}

// A binary tree of 255 branches over a few units, as the grower writes it
// (depth first, children at 95 %), and two leaves at 95 % of every twig:
// each leaf is found on its own twig, which a grid that misses a ring or a
// cell would get wrong for some.
TEST(Wind, EveryLeafOnItsTwig) {
  const Tessellation t = Default();
  std::vector<ConeRecord> cones;
  std::vector<std::pair<LeafRecord, size_t>> leaves;
  const auto grow = [&](auto& self, const double base[3], double length, double angle,
                        int depth) -> void {
    const double cap[3] = {base[0] + length * std::sin(angle), base[1] + length * std::cos(angle),
                           base[2] + 0.1 * length * std::sin(3 * angle)};
    const size_t record = cones.size();
    cones.push_back(Cone(base[0], base[1], base[2], cap[0], cap[1], cap[2], 0.02 * length));
    double start[3];
    for (int i = 0; i < 3; ++i) start[i] = base[i] + 0.95 * (cap[i] - base[i]);
    if (depth == 7) {
      leaves.push_back({Leaf(start[0], start[1], start[2]), record});
      leaves.push_back({Leaf(start[0], start[1], start[2]), record});
      return;
    }
    self(self, start, length * 0.72, angle - 0.6, depth + 1);
    self(self, start, length * 0.72, angle + 0.5, depth + 1);
  };
  const double origin[3] = {0, 0, 0};
  grow(grow, origin, 2, 0, 0);
  WindReading r;
  for (const ConeRecord& cone : cones) AddWindBranch(r, cone, t);
  for (const auto& leaf : leaves) AddWindLeaf(r, leaf.first);
  const Wind w = FinishWind(r);
  ASSERT_EQ(w.leaves.size(), leaves.size());
  EXPECT_EQ(w.deepest, 7U);
  for (size_t k = 0; k < leaves.size(); ++k) {
    const size_t twig = leaves[k].second;
    EXPECT_EQ(w.leaves[k].branch, twig) << "leaf " << k;
    const ConeRecord& c = cones[twig];
    const double length =
        std::hypot(c.cap[0] - c.base[0], c.cap[1] - c.base[1], c.cap[2] - c.base[2]);
    EXPECT_NEAR(w.leaves[k].distance, w.branches[twig].base + 0.95 * length, 1e-5) << "leaf " << k;
  }
}

// The distance from p to the segment from a to b.
double SegmentDistance(const double p[3], const double a[3], const double b[3]) {
  double d[3], w[3], dd = 0, wd = 0;
  for (int i = 0; i < 3; ++i) {
    d[i] = b[i] - a[i];
    w[i] = p[i] - a[i];
    dd += d[i] * d[i];
    wd += w[i] * d[i];
  }
  const double s = dd > 0 ? std::clamp(wd / dd, 0.0, 1.0) : 0;
  return std::hypot(w[0] - s * d[0], w[1] - s * d[1], w[2] - s * d[2]);
}

// Stalks anywhere in and around the tree of many branches, between its
// axes, near its cells' faces and far beyond it: the grid finds the branch
// that a look at every branch finds nearest.
TEST(Wind, NearestBranchAnywhere) {
  const Tessellation t = Default();
  std::vector<ConeRecord> cones;
  uint64_t state = 12345;
  const auto next = [&] {  // a uniform draw in [0, 1)
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (int k = 0; k < 400; ++k) {
    const double x = 4 * next(), y = 4 * next(), z = 4 * next();
    const double length = k % 10 == 0 ? 2 : 0.2 * next();  // a few long ones among many short
    cones.push_back(Cone(x, y, z, x + length * (next() - 0.5), y + length * next(),
                         z + length * (next() - 0.5), 0.01));
  }
  WindReading r;
  for (const ConeRecord& cone : cones) AddWindBranch(r, cone, t);
  std::vector<std::array<double, 3>> stalks;
  for (int k = 0; k < 600; ++k)
    stalks.push_back({5 * next() - 0.5, 5 * next() - 0.5, 5 * next() - 0.5});
  stalks.push_back({40, 2, 2});  // far beyond every cell
  stalks.push_back({2, -30, 2});
  for (const auto& p : stalks) AddWindLeaf(r, Leaf(p[0], p[1], p[2]));
  const Wind w = FinishWind(r);
  for (size_t k = 0; k < stalks.size(); ++k) {
    // The axes as the reading holds them, in single precision.
    double best = 1e300;
    size_t nearest = 0;
    for (size_t b = 0; b < cones.size(); ++b) {
      double base[3], cap[3];
      for (int i = 0; i < 3; ++i) {
        base[i] = static_cast<float>(cones[b].base[i]);
        cap[i] = static_cast<float>(cones[b].cap[i]);
      }
      const double d = SegmentDistance(stalks[k].data(), base, cap);
      if (d < best) {
        best = d;
        nearest = b;
      }
    }
    EXPECT_EQ(w.leaves[k].branch, nearest)
        << "stalk " << k << " at " << stalks[k][0] << ", " << stalks[k][1] << ", " << stalks[k][2];
  }
}

// Every piece's `along` marks where its vertices are: a branch's at its
// base or its cap, whatever its sides and discs; a leaf's from the stalk to
// the tip of every leaf shape.
TEST(Wind, AlongMatchesTheVertices) {
  const ConeRecord cone = Cone(1, 2, 3, 1, 5, 3, 0.5);  // upright, 3 long
  for (const int sides : {3, 8}) {
    for (const LeafShape shape : {LeafShape::kEllipsoid, LeafShape::kCard, LeafShape::kCross}) {
      MeshOptions options;
      options.sides = sides;
      options.leaf = shape;
      options.axes = Axes::kYUp;
      const Tessellation t = MakeTessellation(options);
      for (uint8_t discs = kNoDiscs; discs <= kBothDiscs; ++discs) {
        const Piece& piece = t.branches[discs];
        ASSERT_EQ(piece.along.size(), piece.vertices);
        std::vector<Vertex> v(piece.vertices);
        BranchVertices(cone, t, static_cast<Discs>(discs), 0, v.data());
        for (uint32_t k = 0; k < piece.vertices; ++k) {
          EXPECT_NEAR(v[k].position[1], 2 + 3 * piece.along[k], 1e-6)
              << sides << " sides, discs " << int{discs} << ", vertex " << k;
        }
      }
      ASSERT_EQ(t.leaf.along.size(), t.leaf.vertices);
      std::vector<Vertex> v(t.leaf.vertices);
      LeafVertices(Leaf(0, 0, 0), t, v.data());  // upright: the built-in leaf is 0.04 tall
      for (uint32_t k = 0; k < t.leaf.vertices; ++k) {
        EXPECT_NEAR(v[k].position[1], 0.04 * t.leaf.along[k], 1e-6)
            << "leaf shape " << static_cast<int>(shape) << ", vertex " << k;
      }
    }
  }
}

// The fixture as scene text, through the .glb writer: COLOR_0 follows each
// vertex in the buffer, and is there only with the wind data.
std::string FixtureScene() {
  char line[256];
  std::vector<std::string> cones;
  for (const ConeRecord& c : kFixture) {
    std::snprintf(line, sizeof line,
                  "cone { <%.17g, %.17g, %.17g>, %.17g <%.17g, %.17g, %.17g>, %.17g }", c.base[0],
                  c.base[1], c.base[2], c.baseRadius, c.cap[0], c.cap[1], c.cap[2], c.capRadius);
    cones.push_back(line);
  }
  std::vector<std::string> leaves;
  for (const LeafRecord& l : kFixtureLeaves) {
    std::snprintf(line, sizeof line,
                  "sphere { < 0, 1, 0 >, 1 scale < 1, 2, 0.5 >  scale %.17g rotate < 0, 0, 0 > "
                  "translate <%.17g, %.17g, %.17g > }",
                  l.scale, l.translate[0], l.translate[1], l.translate[2]);
    leaves.push_back(line);
  }
  return testing::SceneText(cones, leaves);
}

struct Glb {
  nlohmann::json json;
  std::string bin;
};

Glb WriteFixture(bool wind) {
  std::string text = FixtureScene();
  std::FILE* scene = fmemopen(text.data(), text.size(), "rb");
  Conversion c;
  c.scenePath = "fixture.inc";
  c.sceneFile = scene;
  c.tessellation = Default();
  WindReading reading;
  RecordHandlers first;
  first.branch = [&](const ConeRecord& cone) { AddWindBranch(reading, cone, c.tessellation); };
  first.leaf = [&](const LeafRecord& leaf) { AddWindLeaf(reading, leaf); };
  c.scene = ReadScene(scene, first);
  if (wind) c.wind = FinishWind(reading);
  c.bark.name = "Bark";
  c.bark.colour = {0.3, 0.1, 0.1};
  c.leaf.name = "Leaf";
  c.leaf.colour = {0.1, 0.3, 0.1};
  char folder[] = "/tmp/wind_test_XXXXXX";
  EXPECT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/tree.glb";
  MeshOutputFile out;
  CreateOutput(out, path);
  WriteGltf(c, out, true);
  CommitOutput(out, false);
  std::fclose(scene);
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  rmdir(folder);
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  const uint64_t jsonLength = glb::ReadGlbChunk(at + glb::kHeaderSize).length;
  const uint64_t jsonAt = glb::kHeaderSize + glb::kChunkHeaderSize;
  return {nlohmann::json::parse(bytes.substr(jsonAt, jsonLength)),
          bytes.substr(glb::GlbLength(jsonLength, 0) + glb::kChunkHeaderSize)};
}

// The floats of COLOR_0 (or of the attribute named) at vertex k of the mesh
// named `mesh`.
std::vector<float> ColourAt(const Glb& g, const std::string& mesh, size_t k,
                            const char* attribute = "COLOR_0") {
  for (const auto& m : g.json["meshes"]) {
    if (m["name"] != mesh) continue;
    const auto& accessor =
        g.json["accessors"][m["primitives"][0]["attributes"][attribute].get<int>()];
    const auto& view = g.json["bufferViews"][accessor["bufferView"].get<int>()];
    const size_t at = view.value("byteOffset", size_t{0}) +
                      accessor.value("byteOffset", size_t{0}) +
                      k * view["byteStride"].get<size_t>();
    std::vector<float> v(accessor["type"] == "VEC2" ? 2 : 4);
    std::memcpy(v.data(), g.bin.data() + at, v.size() * 4);
    return v;
  }
  return {};
}

TEST(Wind, ColoursInTheGlb) {
  const Glb plain = WriteFixture(false);
  for (const auto& m : plain.json["meshes"]) {
    EXPECT_FALSE(m["primitives"][0]["attributes"].contains("COLOR_0"));
  }
  EXPECT_EQ(plain.json["bufferViews"][0]["byteStride"], 32);

  const Glb g = WriteFixture(true);
  EXPECT_EQ(g.json["bufferViews"][0]["byteStride"], 64);
  const auto& attributes = g.json["meshes"][0]["primitives"][0]["attributes"];
  for (const char* pivot : {"TEXCOORD_1", "TEXCOORD_2"}) {
    ASSERT_TRUE(attributes.contains(pivot)) << pivot;
    EXPECT_EQ(g.json["accessors"][attributes[pivot].get<int>()]["type"], "VEC2") << pivot;
  }
  const auto& colour =
      g.json["accessors"][g.json["meshes"][0]["primitives"][0]["attributes"]["COLOR_0"].get<int>()];
  EXPECT_EQ(colour["type"], "VEC4");
  EXPECT_EQ(colour["componentType"], 5126);  // float
  // Branch A1's cap ring (the farthest tip), the trunk's base ring, leaf 0's
  // stalk and tip poles.
  const Tessellation t = Default();
  const size_t ring = t.options.sides + 1;
  // Two branches before A1, each with both discs (none found buried here).
  const size_t a1 = 2 * t.branches[kBothDiscs].vertices;
  const struct {
    const char* mesh;
    size_t vertex;
    std::vector<float> colour;
  } cases[] = {
      {"Tree1Branches", 0, {0, 0, Phase(0), 0}},
      {"Tree1Branches", a1 + ring, {1, 1, Phase(2), 0}},
      {"Tree1Leaves", 0, {static_cast<float>(4.275 / kFarthest), 1, Phase(2), 0}},
      {"Tree1Leaves", t.leaf.vertices - 1, {static_cast<float>(4.275 / kFarthest), 1, Phase(2), 1}},
  };
  for (const auto& k : cases) {
    const std::vector<float> v = ColourAt(g, k.mesh, k.vertex);
    ASSERT_EQ(v.size(), 4U) << k.mesh;
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(v[i], k.colour[i], 1e-6) << k.mesh << " vertex " << k.vertex << " channel " << i;
    }
  }
  // A1's cap ring: its pivot's z (0) and its weight (1) in TEXCOORD_2.
  const std::vector<float> weight = ColourAt(g, "Tree1Branches", a1 + ring, "TEXCOORD_2");
  ASSERT_EQ(weight.size(), 2U);
  EXPECT_EQ(weight[0], 0);
  EXPECT_EQ(weight[1], 1);
}

}  // namespace
}  // namespace sylvaxis::mesh
