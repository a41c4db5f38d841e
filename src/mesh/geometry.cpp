#include "mesh/geometry.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace sylvaxis::mesh {

namespace {

struct Vec {
  double x, y, z;
};

Vec operator+(Vec a, Vec b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator-(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator*(Vec a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
double Dot(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec FromArray(const double v[3]) {
  return {v[0], v[1], v[2]};
}

// v scaled to unit length, or fallback when it has none.
Vec Unit(Vec v, Vec fallback) {
  const double length = std::sqrt(Dot(v, v));
  if (!(length > 0) || !std::isfinite(length)) return fallback;
  return v * (1 / length);
}

// Rows of a 3 x 3 matrix.
struct Matrix {
  Vec row[3];
};
Vec Apply(const Matrix& m, Vec v) {
  return {Dot(m.row[0], v), Dot(m.row[1], v), Dot(m.row[2], v)};
}

// POV-Ray's rotate <a, b, c>: about x by a, then y by b, then z by c, in
// degrees; numerically the usual rotation matrices (in its left-handed axes
// that turns clockwise seen from the axis' tip).
Matrix Rotation(const double degrees[3]) {
  const double k = std::numbers::pi / 180;
  const double cx = std::cos(degrees[0] * k), sx = std::sin(degrees[0] * k);
  const double cy = std::cos(degrees[1] * k), sy = std::sin(degrees[1] * k);
  const double cz = std::cos(degrees[2] * k), sz = std::sin(degrees[2] * k);
  // Rz * Ry * Rx.
  return {{{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
           {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
           {-sy, cy * sx, cy * cx}}};
}

// The matrix that takes a surface's normals along with m: its cofactors,
// which is det(m) times the inverse transpose.
Matrix Cofactors(const Matrix& m) {
  const Vec& a = m.row[0];
  const Vec& b = m.row[1];
  const Vec& c = m.row[2];
  const Vec r0 = Cross(b, c), r1 = Cross(c, a), r2 = Cross(a, b);
  // Columns of the inverse times det are r0, r1, r2; the inverse transpose
  // has them as rows.
  return {{r0, r1, r2}};
}

double Determinant(const Matrix& m) {
  return Dot(m.row[0], Cross(m.row[1], m.row[2]));
}

Vec ToAxes(Vec v, Axes axes) {
  switch (axes) {
    case Axes::kPovRay:
      return v;
    case Axes::kYUp:
      return {v.x, v.y, -v.z};
    case Axes::kZUp:
      return {v.x, v.z, v.y};
  }
  return v;
}

// The record's line, for the message when a number leaves single precision.
void Store(Vertex& out, Vec position, Vec normal, float u, float v, const Tessellation& t,
           long long line) {
  const Vec p = ToAxes(position, t.options.axes) * t.options.scale;
  const Vec n = ToAxes(normal, t.options.axes);
  const double values[3] = {p.x, p.y, p.z};
  for (int i = 0; i < 3; ++i) {
    if (!(std::fabs(values[i]) <= FLT_MAX)) {
      throw SceneError(line, "the record's mesh lies beyond the range of single precision");
    }
    out.position[i] = static_cast<float>(values[i]);
  }
  out.normal[0] = static_cast<float>(n.x);
  out.normal[1] = static_cast<float>(n.y);
  out.normal[2] = static_cast<float>(n.z);
  out.uv[0] = u;
  out.uv[1] = v;
}

void Add(Piece& piece, uint32_t a, uint32_t b, uint32_t c, bool turned) {
  piece.triangles.push_back(turned ? Triangle{{a, c, b}} : Triangle{{a, b, c}});
}

// A branch's axis and the two directions across it that its rings are laid
// out from.
struct Frame {
  Vec base, axis, e1, e2;
  double length;
};

Frame BranchFrame(const ConeRecord& cone) {
  Frame f;
  f.base = FromArray(cone.base);
  const Vec along = FromArray(cone.cap) - f.base;
  f.length = std::sqrt(Dot(along, along));
  f.axis = Unit(along, {0, 1, 0});
  // Across the axis: from the world axis it leans on least.
  const Vec& axis = f.axis;
  const Vec helper =
      std::fabs(axis.x) <= std::fabs(axis.y) && std::fabs(axis.x) <= std::fabs(axis.z)
          ? Vec{1, 0, 0}
      : std::fabs(axis.y) <= std::fabs(axis.z) ? Vec{0, 1, 0}
                                               : Vec{0, 0, 1};
  // Turned half round from axis x helper, so that the ring's first corner,
  // where the bark's u has its seam, faces away from POV-Ray's camera (+z,
  // glTF's -z: the back of the tree) on an upright branch.
  f.e1 = Unit(Cross(helper, axis), {-1, 0, 0});
  f.e2 = Cross(axis, f.e1);
  return f;
}

// Whether p lies inside the branch's tube of `sides` flat faces, by margin:
// between its two ends and within each face's plane, the face's middle at
// the apothem of the ring the radius gives where p stands along the axis.
bool InsideTube(const ConeRecord& cone, const Frame& f, const Tessellation& t, Vec p,
                double margin) {
  const Vec d = p - f.base;
  const double s = Dot(d, f.axis);
  if (!(s > margin && s < f.length - margin)) return false;
  const double r0 = std::fabs(cone.baseRadius), r1 = std::fabs(cone.capRadius);
  const double apothem =
      (r0 + (r1 - r0) * (s / f.length)) * std::cos(std::numbers::pi / t.options.sides);
  const Vec across = d - f.axis * s;
  for (size_t j = 0; j < t.faceCos.size(); ++j) {
    const Vec middle = f.e1 * t.faceCos[j] + f.e2 * t.faceSin[j];
    if (!(Dot(across, middle) < apothem - margin)) return false;
  }
  return true;
}

// A margin well beyond the rounding of single precision at the branch's
// place: a millionth of its farthest coordinate and radius.
double Margin(const ConeRecord& cone) {
  double far = std::max(std::fabs(cone.baseRadius), std::fabs(cone.capRadius));
  for (int i = 0; i < 3; ++i)
    far = std::max({far, std::fabs(cone.base[i]), std::fabs(cone.cap[i])});
  return 1e-6 * far;
}

// The sag of a leaning branch (--rings): the world's down across the axis,
// as long as the sine of the branch's angle from upright, times kSag and
// the length; a point at share s of the length moves by sin^2(pi s) of it,
// so that both ends, and the axis's direction at them, stay where they are.
Vec SagOf(const Frame& f) {
  const Vec down{0, -1, 0};
  return (down - f.axis * Dot(down, f.axis)) * (kSag * f.length);
}

// The farthest the bent tube strays from the straight one: the sag, and
// the turn of its rings (at most pi times the sag over the length) at the
// larger radius.
double SagReach(const ConeRecord& cone, const Tessellation& t) {
  if (t.options.rings <= 2) return 0;
  const Frame f = BranchFrame(cone);
  if (!(f.length > 0)) return 0;
  const Vec sag = SagOf(f);
  const double reach = std::sqrt(Dot(sag, sag));
  const double radius = std::max(std::fabs(cone.baseRadius), std::fabs(cone.capRadius));
  return reach * (1 + std::numbers::pi * radius / f.length);
}

// Whether every vertex of the disc at the branch's base (or cap) lies
// inside the other branch's tube.
bool DiscInside(const ConeRecord& cone, bool cap, const ConeRecord& other, const Tessellation& t) {
  const Frame f = BranchFrame(cone), o = BranchFrame(other);
  if (!(f.length > 0) || !(o.length > 0)) return false;
  const Vec centre = FromArray(cap ? cone.cap : cone.base);
  const double radius = std::fabs(cap ? cone.capRadius : cone.baseRadius);
  // A bent tube (--rings) may stray from the straight one by its sag's
  // reach: a disc counts as inside only when it is inside by that much.
  const double margin = std::max(Margin(cone), Margin(other)) + SagReach(other, t);
  for (size_t j = 0; j + 1 < t.ringCos.size(); ++j) {
    const Vec radial = f.e1 * t.ringCos[j] + f.e2 * t.ringSin[j];
    if (!InsideTube(other, o, t, centre + radial * radius, margin)) return false;
  }
  return true;
}

// A leaf vertex's place from stalk to tip: its unit-sphere point's height,
// from -1 at the stalk's pole to 1 at the tip's.
void LeafAlong(Tessellation& t) {
  t.leaf.along.clear();
  for (uint32_t k = 0; k < t.leaf.vertices; ++k) {
    t.leaf.along.push_back(
        static_cast<float>((t.leafPoint[3 * static_cast<size_t>(k) + 1] + 1) / 2));
  }
}

// Whether the branch carries on the parent its base stands in, rather than
// growing out of its side: it starts as thick as the parent ends.
bool CarriesOn(const ConeRecord& cone, const ConeRecord& parent) {
  const double r = std::fabs(cone.baseRadius), end = std::fabs(parent.capRadius);
  return std::fabs(r - end) <= 1e-6 * std::max(r, end);
}

// The piece of a record of several leaves: the one leaf's vertices and
// triangles again for each, one after another.
void RepeatLeaf(Tessellation& t) {
  Piece& leaf = t.leaf;
  t.oneLeaf = leaf.vertices;
  const auto copies = static_cast<uint32_t>(std::max(1, t.options.leavesPerTwig));
  const std::vector<Triangle> one = leaf.triangles;
  const std::vector<float> along = leaf.along;
  for (uint32_t k = 1; k < copies; ++k) {
    for (const Triangle& triangle : one) {
      leaf.triangles.push_back({{triangle.v[0] + k * t.oneLeaf, triangle.v[1] + k * t.oneLeaf,
                                 triangle.v[2] + k * t.oneLeaf}});
    }
    leaf.along.insert(leaf.along.end(), along.begin(), along.end());
  }
  leaf.vertices = t.oneLeaf * copies;
  t.room = std::max(t.room, leaf.vertices);
}

}  // namespace

Tessellation MakeTessellation(const MeshOptions& options) {
  Tessellation t;
  t.options = options;
  const bool turned = options.axes != Axes::kPovRay;
  const auto sides = static_cast<uint32_t>(options.sides);
  for (uint32_t j = 0; j <= sides; ++j) {
    const double angle = 2 * std::numbers::pi * (j == sides ? 0 : j) / sides;
    t.ringCos.push_back(std::cos(angle));
    t.ringSin.push_back(std::sin(angle));
  }
  for (uint32_t j = 0; j < sides; ++j) {
    const double angle = 2 * std::numbers::pi * (j + 0.5) / sides;
    t.faceCos.push_back(std::cos(angle));
    t.faceSin.push_back(std::sin(angle));
  }

  // Branch vertices: the side's rings from base to cap (sides + 1 each, the
  // seam twice for its two u values), then the base disc and the cap disc
  // (or the taper) of those it has.
  const uint32_t ring = sides + 1;
  const auto rings = static_cast<uint32_t>(options.rings);
  for (uint8_t discs = kNoDiscs; discs < kAllPieces; ++discs) {
    const bool base = (discs & kBaseDisc) != 0, cap = (discs & kCapDisc) != 0;
    const bool taper = (discs & kTaper) != 0;
    if (cap && taper) continue;  // a cap has one or the other
    Piece& branch = t.branches[discs];
    branch.vertices =
        rings * ring + (base ? sides : 0) + (cap ? sides : 0) + (taper ? ring + sides : 0);
    for (uint32_t i = 0; i + 1 < rings; ++i) {
      const uint32_t low = i * ring, high = low + ring;
      for (uint32_t j = 0; j < sides; ++j) {
        Add(branch, low + j, low + j + 1, high + j + 1, turned);
        Add(branch, low + j, high + j + 1, high + j, turned);
      }
    }
    branch.along.assign(branch.vertices, 1.0F);
    for (uint32_t i = 0; i + 1 < rings; ++i) {
      std::fill_n(branch.along.begin() + i * ring, ring,
                  static_cast<float>(static_cast<double>(i) / (rings - 1)));
    }
    const uint32_t baseDisc = rings * ring, capDisc = rings * ring + (base ? sides : 0);
    if (base) std::fill_n(branch.along.begin() + baseDisc, sides, 0.0F);
    for (uint32_t j = 1; j + 1 < sides; ++j) {
      if (base) Add(branch, baseDisc, baseDisc + j + 1, baseDisc + j, turned);
      if (cap) Add(branch, capDisc, capDisc + j, capDisc + j + 1, turned);
    }
    // The taper: its ring (as the last side ring is laid out) and a tip
    // vertex above each side face.
    for (uint32_t j = 0; taper && j < sides; ++j) {
      Add(branch, capDisc + j, capDisc + j + 1, capDisc + ring + j, turned);
    }
  }
  for (const Piece& piece : t.branches) t.room = std::max(t.room, piece.vertices);

  if (options.leaf != LeafShape::kEllipsoid) {
    // Corners (-1, -1), (1, -1), (1, 1), (-1, 1) of the sphere's x-y section,
    // facing -z, towards a POV-Ray camera's default view; or the cross's
    // hexagon in that section, and again in the y-z section, (z, y) for
    // (x, y). u and v run from 0 to 1 across the section, v from the tip
    // down to the stalk.
    const std::vector<std::array<double, 2>> corners =
        options.leaf == LeafShape::kCross
            ? std::vector<std::array<double, 2>>{{0, -1}, {1, -0.5}, {1, 0.5},
                                                 {0, 1},  {-1, 0.5}, {-1, -0.5}}
            : std::vector<std::array<double, 2>>{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const auto per = static_cast<uint32_t>(corners.size());
    const int cards = options.leaf == LeafShape::kCross ? 2 : 1;
    for (int card = 0; card < cards; ++card) {
      for (const auto& corner : corners) {
        if (Clustered(options)) {
          // The spray's square card, its stalk at the middle of its lower edge.
          t.leafPoint.insert(t.leafPoint.end(), {kClusterHalfWidth * corner[0],
                                                 -1 + kClusterLength * (corner[1] + 1) / 2, 0});
        } else if (card == 0) {
          t.leafPoint.insert(t.leafPoint.end(), {corner[0], corner[1], 0});
        } else {
          t.leafPoint.insert(t.leafPoint.end(), {0, corner[1], corner[0]});
        }
        t.leafUv.insert(t.leafUv.end(), {static_cast<float>(0.5 + 0.5 * corner[0]),
                                         static_cast<float>(0.5 - 0.5 * corner[1])});
      }
      // A fan from the first corner, each triangle turned as the card's
      // first, (0, 2, 1), is.
      const uint32_t first = per * static_cast<uint32_t>(card);
      for (uint32_t k = 1; k + 1 < per; ++k) Add(t.leaf, first, first + k + 1, first + k, turned);
    }
    t.leaf.vertices = per * static_cast<uint32_t>(cards);
    t.room = std::max(t.room, t.leaf.vertices);
    LeafAlong(t);
    // A spray's card is longer than its leaf: its place from the stalk to
    // the card's far edge.
    if (Clustered(options)) {
      for (uint32_t k = 0; k < per; ++k) t.leaf.along[k] = 1 - t.leafUv[2 * k + 1];
    }
    RepeatLeaf(t);
    return t;
  }

  // The ellipsoid: from the stalk's pole (y = -1) to the tip's (y = 1) in
  // `bands` bands. Each pole is one vertex per triangle that meets it (u at
  // the middle of the triangle), each ring between them leafSides + 1 (the
  // seam twice for its two u values).
  const auto around = static_cast<uint32_t>(options.leafSides);
  const uint32_t bands = std::max<uint32_t>(2, around / 2);
  const uint32_t leafRing = around + 1;
  const auto u = [&](double j) { return static_cast<float>(j / around); };
  const auto add = [&](double x, double y, double z, float pu, float pv) {
    t.leafPoint.insert(t.leafPoint.end(), {x, y, z});
    t.leafUv.insert(t.leafUv.end(), {pu, pv});
  };
  for (uint32_t j = 0; j < around; ++j) add(0, -1, 0, u(j + 0.5), 0);
  for (uint32_t i = 1; i < bands; ++i) {
    const double latitude = std::numbers::pi * i / bands;
    const double y = -std::cos(latitude), rho = std::sin(latitude);
    for (uint32_t j = 0; j <= around; ++j) {
      const double angle = 2 * std::numbers::pi * (j == around ? 0 : j) / around;
      add(rho * std::cos(angle), y, rho * std::sin(angle), u(j),
          static_cast<float>(i) / static_cast<float>(bands));
    }
  }
  for (uint32_t j = 0; j < around; ++j) add(0, 1, 0, u(j + 0.5), 1);
  const uint32_t top = around + (bands - 1) * leafRing;
  t.leaf.vertices = top + around;
  // Vertex j of ring i; the poles are rings 0 and bands.
  const auto at = [&](uint32_t i, uint32_t j) {
    return i == 0 ? j : i == bands ? top + j : around + (i - 1) * leafRing + j;
  };
  for (uint32_t i = 0; i < bands; ++i) {
    for (uint32_t j = 0; j < around; ++j) {
      const uint32_t upper = i + 1 == bands ? at(i + 1, j) : at(i + 1, j + 1);
      if (i > 0) Add(t.leaf, at(i, j), upper, at(i, j + 1), turned);
      if (i + 1 < bands) Add(t.leaf, at(i, j), at(i + 1, j), at(i + 1, j + 1), turned);
    }
  }
  t.room = std::max(t.room, t.leaf.vertices);
  LeafAlong(t);
  RepeatLeaf(t);
  return t;
}

namespace {

// A length on the bark, in the output's units, or 0 when it has none.
float BarkLength(double length, const Tessellation& t) {
  const double scaled = length * t.options.scale;
  return std::isfinite(scaled) && std::fabs(scaled) <= FLT_MAX ? static_cast<float>(scaled) : 0;
}

}  // namespace

int SidesByRadius(double radius, double thickest, int sides, int fewest) {
  const double share = thickest > 0 ? std::min(1.0, std::fabs(radius) / thickest) : 1;
  return std::clamp(static_cast<int>(std::ceil(sides * share)), fewest, sides);
}

void BranchVertices(const ConeRecord& cone, const Tessellation& t, Discs discs, float barkV,
                    Vertex* out, const Fork* fork) {
  const Vec base = FromArray(cone.base), cap = FromArray(cone.cap);
  const double r0 = std::fabs(cone.baseRadius), r1 = std::fabs(cone.capRadius);
  const Frame frame = BranchFrame(cone);
  const double length = frame.length;
  const Vec axis = frame.axis, e1 = frame.e1, e2 = frame.e2;
  // u is the length around the circle of the branch's mean radius, the same
  // at every ring, so that each side face maps a rectangle of the image
  // (lengths around each ring's own circle would shear it along the
  // faces' diagonals); v the length along the axis. Both run negative: the
  // rings go round clockwise seen from the tip, and glTF counts v down the
  // image, so an image stands upright and unmirrored on the bark seen from
  // outside, its top towards the tips.
  const double around = 2 * std::numbers::pi * (r0 + r1) / 2;
  const auto sides = static_cast<uint32_t>(t.options.sides);
  const uint32_t ring = sides + 1;
  const auto rings = static_cast<uint32_t>(t.options.rings);
  const Vec sag = rings > 2 ? SagOf(frame) : Vec{0, 0, 0};
  // The parent's axis where the branch carries it on (--soft-forks).
  const bool softFork =
      fork != nullptr && (fork->axis[0] != 0 || fork->axis[1] != 0 || fork->axis[2] != 0);
  Vec tip{}, tipAxis = axis;
  for (uint32_t i = 0; i < rings; ++i) {
    const double share = static_cast<double>(i) / (rings - 1);
    const double bend = std::sin(std::numbers::pi * share);
    // Each ring stands across the bent axis, its directions the straight
    // ones turned with it (the least turn), so the seam runs straight on.
    // The end rings are the cone's own, exactly.
    const bool end = i == 0 || i + 1 == rings;
    const Vec centre = i == 0           ? base
                       : i + 1 == rings ? cap
                                        : base + axis * (length * share) + sag * (bend * bend);
    const Vec along = end ? axis
                          : Unit(axis * length + sag * (std::numbers::pi *
                                                        std::sin(2 * std::numbers::pi * share)),
                                 axis);
    const Vec d1 = end ? e1 : Unit(e1 - along * Dot(e1, along), e1);
    const Vec d2 = end ? e2 : Cross(along, d1);
    const double radius = i == 0 ? r0 : i + 1 == rings ? r1 : r0 + (r1 - r0) * share;
    const auto v = static_cast<float>(barkV - static_cast<double>(BarkLength(length * share, t)));
    for (uint32_t j = 0; j < ring; ++j) {
      const Vec radial = d1 * t.ringCos[j] + d2 * t.ringSin[j];
      Vec normal = Unit(radial * length + along * (r0 - r1), radial);
      if (i == 0 && softFork) {
        // The parent's normal at this corner: the corner's direction across
        // the parent's axis, leaning as the parent's side does.
        const Vec parent{fork->axis[0], fork->axis[1], fork->axis[2]};
        const Vec across = Unit(radial - parent * Dot(radial, parent), radial);
        normal = Unit(across + parent * fork->slope, normal);
      }
      // 0 - x, not -x: the seam's first u is +0, written "0".
      const float u = 0 - BarkLength(around * j / sides, t);
      Store(out[i * ring + j], centre + radial * radius, normal, u, v, t, cone.line);
    }
    if (i + 1 == rings) {
      tip = centre;
      tipAxis = along;
    }
  }
  Vertex* disc = out + rings * ring;
  for (const Discs end : {kBaseDisc, kCapDisc}) {
    if ((discs & end) == 0) continue;
    const Vec centre = end == kBaseDisc ? base : tip;
    const double radius = end == kBaseDisc ? r0 : r1;
    for (uint32_t j = 0; j < sides; ++j) {
      const Vec radial = e1 * t.ringCos[j] + e2 * t.ringSin[j];
      const auto u = static_cast<float>(0.5 + 0.5 * t.ringCos[j]);
      const auto v = static_cast<float>(0.5 + 0.5 * t.ringSin[j]);
      Store(disc[j], centre + radial * radius, end == kBaseDisc ? axis * -1 : axis, u, v, t,
            cone.line);
    }
    disc += sides;
  }
  if ((discs & kTaper) == 0) return;
  // The taper: a cone of kTaperLength cap radii on the cap's ring, its
  // normals its own, its bark running on to the tip.
  const double reach = kTaperLength * r1;
  const Vec apex = tip + tipAxis * reach;
  const auto capV = static_cast<float>(barkV - static_cast<double>(BarkLength(length, t)));
  const auto tipV = static_cast<float>(static_cast<double>(capV) - BarkLength(reach, t));
  for (uint32_t j = 0; j < ring; ++j) {
    const Vec radial = e1 * t.ringCos[j] + e2 * t.ringSin[j];
    const float u = 0 - BarkLength(around * j / sides, t);
    Store(disc[j], tip + radial * r1, Unit(radial * reach + tipAxis * r1, radial), u, capV, t,
          cone.line);
  }
  for (uint32_t j = 0; j < sides; ++j) {
    const Vec middle = e1 * t.faceCos[j] + e2 * t.faceSin[j];
    const float u = 0 - BarkLength(around * (j + 0.5) / sides, t);
    Store(disc[ring + j], apex, Unit(middle * reach + tipAxis * r1, tipAxis), u, tipV, t,
          cone.line);
  }
}

void AddBranch(BuriedDiscs& b, const ConeRecord& cone, const Tessellation& t) {
  const size_t record = b.kept.size();
  b.kept.push_back(kBothDiscs);
  if (t.options.taper) b.carries.push_back(0);
  if (t.options.softForks) b.forks.push_back(Fork{{0, 0, 0}, 0});
  if (b.keepParents) b.parents.push_back(kNoParent);
  double barkV = 0;
  // The branch the base stands in: the latest on the path from the root
  // that holds it (the branches after it, a finished subtree, are left).
  const Vec base = FromArray(cone.base);
  while (!b.path.empty()) {
    const ConeRecord& top = b.path.back().cone;
    if (InsideTube(top, BranchFrame(top), t, base, Margin(top))) break;
    b.path.pop_back();
  }
  if (!b.path.empty()) {
    BuriedDiscs::Open& parent = b.path.back();
    if (DiscInside(cone, false, parent.cone, t)) b.kept[record] &= ~kBaseDisc;
    if (DiscInside(parent.cone, true, cone, t)) b.kept[parent.record] &= ~kCapDisc;
    if (CarriesOn(cone, parent.cone)) {
      const Frame f = BranchFrame(parent.cone);
      barkV = parent.barkV - static_cast<double>(BarkLength(Dot(base - f.base, f.axis), t));
      if (t.options.softForks && f.length > 0) {
        const double slope =
            (std::fabs(parent.cone.baseRadius) - std::fabs(parent.cone.capRadius)) / f.length;
        b.forks[record] = Fork{{static_cast<float>(f.axis.x), static_cast<float>(f.axis.y),
                                static_cast<float>(f.axis.z)},
                               static_cast<float>(slope)};
      }
    }
    if (t.options.taper) b.carries[parent.record] = 1;
    if (b.keepParents) b.parents[record] = static_cast<uint32_t>(parent.record);
  }
  b.barkV.push_back(static_cast<float>(barkV));
  b.path.push_back({cone, record, barkV});
}

void FinishBranches(BuriedDiscs& b, const Tessellation& t) {
  if (!t.options.taper) return;
  for (size_t r = 0; r < b.kept.size(); ++r) {
    if (b.carries[r] == 0) b.kept[r] = static_cast<uint8_t>((b.kept[r] & ~kCapDisc) | kTaper);
  }
  std::vector<uint8_t>().swap(b.carries);
}

bool InsideBranch(const ConeRecord& cone, const double point[3], const Tessellation& t,
                  double* along) {
  const Frame f = BranchFrame(cone);
  const Vec p = FromArray(point);
  if (!InsideTube(cone, f, t, p, Margin(cone))) return false;
  *along = Dot(p - f.base, f.axis);
  return true;
}

void NearestOnTube(const ConeRecord& cone, const Tessellation& t, const double point[3],
                   double out[3]) {
  const Frame f = BranchFrame(cone);
  const Vec p = FromArray(point);
  const double s = std::clamp(Dot(p - f.base, f.axis), 0.0, f.length);
  const Vec centre = f.base + f.axis * s;
  const double r0 = std::fabs(cone.baseRadius), r1 = std::fabs(cone.capRadius);
  const double radius = f.length > 0 ? r0 + (r1 - r0) * (s / f.length) : r0;
  const Vec across = p - centre - f.axis * Dot(p - centre, f.axis);
  Vec best = centre;
  double nearest = INFINITY;
  for (size_t j = 0; j + 1 < t.ringCos.size(); ++j) {
    const Vec a = centre + (f.e1 * t.ringCos[j] + f.e2 * t.ringSin[j]) * radius;
    const Vec b = centre + (f.e1 * t.ringCos[j + 1] + f.e2 * t.ringSin[j + 1]) * radius;
    const Vec edge = b - a, q = centre + across;
    const double ee = Dot(edge, edge);
    const double k = ee > 0 ? std::clamp(Dot(q - a, edge) / ee, 0.0, 1.0) : 0;
    const Vec on = a + edge * k;
    const double d = Dot(q - on, q - on);
    if (d < nearest) {
      nearest = d;
      best = on;
    }
  }
  out[0] = best.x;
  out[1] = best.y;
  out[2] = best.z;
}

void LeafStalk(const LeafRecord& leaf, double out[3]) {
  // The lowest point of the sphere, scaled by its shape and the record's
  // scale, rotated and moved, as LeafVertices takes every point.
  const Vec lowest{leaf.centre[0], leaf.centre[1] - leaf.radius, leaf.centre[2]};
  const Vec shaped =
      Vec{lowest.x * leaf.shape[0], lowest.y * leaf.shape[1], lowest.z * leaf.shape[2]} *
      leaf.scale;
  const Vec p = Apply(Rotation(leaf.rotate), shaped) + FromArray(leaf.translate);
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.z;
}

namespace {

// One leaf's vertices, its unit sphere's points taken by linear and moved by
// shift.
void OneLeaf(const Matrix& linear, Vec shift, const Tessellation& t, long long line, Vertex* out) {
  const double determinant = Determinant(linear);
  const Matrix normals = Cofactors(linear);
  // A mirroring transform (a negative scale) would turn the faces inside
  // out; taking the sphere's points mirrored in z turns them back.
  const double mirror = determinant < 0 ? -1 : 1;

  if (t.options.leaf != LeafShape::kEllipsoid) {
    const uint32_t per = t.options.leaf == LeafShape::kCross ? 6 : 4;
    for (uint32_t first = 0; first < t.oneLeaf; first += per) {
      Vec corner[6];
      for (uint32_t k = 0; k < per; ++k) {
        const double* p = &t.leafPoint[3 * static_cast<size_t>(first + k)];
        corner[k] = Apply(linear, Vec{p[0], p[1], p[2]}) + shift;
      }
      // The card's own facing, from its corners in the order of its first
      // triangle (0, 2, 1).
      const Vec normal = Unit(Cross(corner[2] - corner[0], corner[1] - corner[0]), {0, 1, 0});
      for (uint32_t k = 0; k < per; ++k) {
        const size_t at = first + k;
        Store(out[at], corner[k], normal, t.leafUv[2 * at], t.leafUv[2 * at + 1], t, line);
      }
    }
    return;
  }
  for (uint32_t k = 0; k < t.oneLeaf; ++k) {
    const double* p = &t.leafPoint[3 * static_cast<size_t>(k)];
    const Vec unit{p[0], p[1], p[2] * mirror};
    const Vec position = Apply(linear, unit) + shift;
    const Vec normal = Unit(Apply(normals, unit) * (determinant < 0 ? -1 : 1), {0, 1, 0});
    Store(out[k], position, normal, t.leafUv[2 * static_cast<size_t>(k)],
          t.leafUv[2 * static_cast<size_t>(k) + 1], t, line);
  }
}

Matrix Product(const Matrix& a, const Matrix& b) {
  Matrix m;
  const Vec column[3] = {{b.row[0].x, b.row[1].x, b.row[2].x},
                         {b.row[0].y, b.row[1].y, b.row[2].y},
                         {b.row[0].z, b.row[1].z, b.row[2].z}};
  for (int r = 0; r < 3; ++r) {
    m.row[r] = {Dot(a.row[r], column[0]), Dot(a.row[r], column[1]), Dot(a.row[r], column[2])};
  }
  return m;
}

Matrix Transposed(const Matrix& m) {
  return {{{m.row[0].x, m.row[1].x, m.row[2].x},
           {m.row[0].y, m.row[1].y, m.row[2].y},
           {m.row[0].z, m.row[1].z, m.row[2].z}}};
}

// The rotation whose columns are x, y and z.
Matrix FromColumns(Vec x, Vec y, Vec z) {
  return {{{x.x, y.x, z.x}, {x.y, y.y, z.y}, {x.z, y.z, z.z}}};
}

// A turn about the vertical (y) by a radians.
Matrix AboutVertical(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}

// A turn about the horizontal x axis by a radians.
Matrix AboutAcross(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}

// The jitter of a record's leaves, from the record's own numbers alone (not
// its place in the file or the thread that makes it): splitmix64 over the
// bits of its rotation, translation and scale, then over the leaf's number
// and the draw's.
class LeafJitter {
 public:
  explicit LeafJitter(const LeafRecord& leaf) {
    for (const double v : {leaf.rotate[0], leaf.rotate[1], leaf.rotate[2], leaf.translate[0],
                           leaf.translate[1], leaf.translate[2], leaf.scale}) {
      // +0 for -0, so that the same numbers always mix the same bits.
      seed_ = Mix(seed_ ^ __builtin_bit_cast(uint64_t, v == 0 ? 0.0 : v));
    }
  }
  // A number in [0, 1), the same for the same leaf and draw.
  double Draw(uint32_t leafNumber, uint32_t draw) const {
    const uint64_t bits = Mix(seed_ ^ Mix((uint64_t{leafNumber} << 8) + draw + 1));
    return static_cast<double>(bits >> 11) * 0x1p-53;
  }

 private:
  static uint64_t Mix(uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  uint64_t seed_ = 0x5f3759df;
};

// How far a leaf of a twig may turn from its even share of the circle (a
// share of that share), tilt up or down, and grow or shrink.
constexpr double kSpreadJitter = 0.6;
constexpr double kTiltJitter = 0.35;  // radians either way, about 20 degrees
constexpr double kSizeJitter = 0.15;

// The rotation that takes the record's leaf to leaf k of its twig, about the
// stalk: in the scene's facing, turned about the vertical by its share of the
// circle; at random, a new facing altogether; up, laid face up.
Matrix LeafTurn(const Matrix& rotation, const Tessellation& t, const LeafJitter& jitter,
                uint32_t k) {
  const int count = std::max(1, t.options.leavesPerTwig);
  const double share = 2 * std::numbers::pi / count;
  // The twig's leaves start from a turn of its own (the same draw for all of
  // them), so that over the tree they face every way alike.
  const double spin =
      share * (k + kSpreadJitter * (jitter.Draw(k, 0) - 0.5)) + share * jitter.Draw(0, 6);
  const double tilt = kTiltJitter * (2 * jitter.Draw(k, 1) - 1);
  switch (t.options.leafOrient) {
    case LeafOrient::kScene:
      if (k == 0) return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
      return Product(AboutVertical(spin), AboutAcross(tilt));
    case LeafOrient::kRandom: {
      // A direction from the stalk uniform over the sphere, and a turn about it.
      const double z = 2 * jitter.Draw(k, 2) - 1, around = 2 * std::numbers::pi * jitter.Draw(k, 3);
      const double rho = std::sqrt(std::max(0.0, 1 - z * z));
      const Vec y{rho * std::cos(around), rho * std::sin(around), z};
      const Vec helper = std::fabs(y.y) < 0.9 ? Vec{0, 1, 0} : Vec{1, 0, 0};
      const Vec x0 = Unit(Cross(helper, y), {1, 0, 0}), z0 = Cross(x0, y);
      const double roll = 2 * std::numbers::pi * jitter.Draw(k, 4);
      const Vec x = x0 * std::cos(roll) + z0 * std::sin(roll);
      return Product(FromColumns(x, y, Cross(x, y)), Transposed(rotation));
    }
    case LeafOrient::kUp: {
      // The tip out along the record's leaf, seen from above (or along x
      // where it points straight up or down), turned by its share, tilted.
      const Vec tip = Apply(rotation, Vec{0, 1, 0});
      const Vec flat = Unit(Vec{tip.x, 0, tip.z}, {1, 0, 0});
      const Vec out = Apply(AboutVertical(k == 0 ? 0 : spin), flat);
      const Vec y = out * std::cos(tilt) + Vec{0, std::sin(tilt), 0};
      const Vec z = Unit(Vec{0, 1, 0} - y * y.y, {0, 1, 0});
      return Product(FromColumns(Cross(y, z), y, z), Transposed(rotation));
    }
  }
  return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

}  // namespace

void LeafVertices(const LeafRecord& leaf, const Tessellation& t, Vertex* out) {
  // The sphere's own scaling, then scale, then the rotation.
  const Matrix rotation = Rotation(leaf.rotate);
  Matrix linear;
  for (int r = 0; r < 3; ++r) {
    const Vec row = rotation.row[r];
    const double k = leaf.scale * leaf.radius;
    linear.row[r] = {row.x * k * leaf.shape[0], row.y * k * leaf.shape[1],
                     row.z * k * leaf.shape[2]};
  }
  const Vec shift =
      Apply(rotation, Vec{leaf.shape[0] * leaf.centre[0], leaf.shape[1] * leaf.centre[1],
                          leaf.shape[2] * leaf.centre[2]} *
                          leaf.scale) +
      FromArray(leaf.translate);
  const MeshOptions& o = t.options;
  if (o.leavesPerTwig <= 1 && o.leafScale == 1 && o.leafOrient == LeafOrient::kScene) {
    OneLeaf(linear, shift, t, leaf.line, out);
    return;
  }
  // Each leaf of the twig turned and sized about the stalk point.
  double stalkPoint[3];
  LeafStalk(leaf, stalkPoint);
  const Vec stalk = FromArray(stalkPoint);
  const LeafJitter jitter(leaf);
  const auto count = static_cast<uint32_t>(std::max(1, o.leavesPerTwig));
  for (uint32_t k = 0; k < count; ++k) {
    const bool scene = k == 0 && o.leafOrient == LeafOrient::kScene;
    const double size = o.leafScale * (scene ? 1 : 1 + kSizeJitter * (2 * jitter.Draw(k, 5) - 1));
    const Matrix turn = LeafTurn(rotation, t, jitter, k);
    Matrix moved = Product(turn, linear);
    for (Vec& row : moved.row) row = row * size;
    OneLeaf(moved, stalk + Apply(turn, shift - stalk) * size, t, leaf.line,
            out + static_cast<size_t>(k) * t.oneLeaf);
  }
}

}  // namespace sylvaxis::mesh
