#include "mesh/geometry.h"

#include <cfloat>
#include <cmath>
#include <numbers>

namespace sylvaxis::mesh {

namespace {

struct Vec {
  double x, y, z;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec FromArray(const double v[3]) { return {v[0], v[1], v[2]}; }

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
Vec Apply(const Matrix& m, Vec v) { return {Dot(m.row[0], v), Dot(m.row[1], v), Dot(m.row[2], v)}; }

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

double Determinant(const Matrix& m) { return Dot(m.row[0], Cross(m.row[1], m.row[2])); }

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

  // Branch vertices: the side's base ring and cap ring (sides + 1 each, the
  // seam twice for its two u values), then the base disc and the cap disc.
  const uint32_t ring = sides + 1;
  t.branch.vertices = 2 * ring + 2 * sides;
  for (uint32_t j = 0; j < sides; ++j) {
    Add(t.branch, j, j + 1, ring + j + 1, turned);
    Add(t.branch, j, ring + j + 1, ring + j, turned);
  }
  const uint32_t baseDisc = 2 * ring, capDisc = 2 * ring + sides;
  for (uint32_t j = 1; j + 1 < sides; ++j) {
    Add(t.branch, baseDisc, baseDisc + j + 1, baseDisc + j, turned);
    Add(t.branch, capDisc, capDisc + j, capDisc + j + 1, turned);
  }

  if (options.leaf == LeafShape::kCard) {
    // Corners (-1, -1), (1, -1), (1, 1), (-1, 1) of the sphere's x-y section,
    // facing -z, towards a POV-Ray camera's default view.
    const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& corner : corners) {
      t.leafPoint.insert(t.leafPoint.end(), {corner[0], corner[1], 0});
      t.leafUv.insert(t.leafUv.end(), {corner[0] > 0 ? 1.0f : 0.0f, corner[1] > 0 ? 1.0f : 0.0f});
    }
    t.leaf.vertices = 4;
    Add(t.leaf, 0, 2, 1, turned);
    Add(t.leaf, 0, 3, 2, turned);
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
  return t;
}

void BranchVertices(const ConeRecord& cone, const Tessellation& t, Vertex* out) {
  const Vec base = FromArray(cone.base), cap = FromArray(cone.cap);
  const double r0 = std::fabs(cone.baseRadius), r1 = std::fabs(cone.capRadius);
  const Vec along = cap - base;
  const double length = std::sqrt(Dot(along, along));
  const Vec axis = Unit(along, {0, 1, 0});
  // Across the axis: from the world axis it leans on least.
  const Vec helper = std::fabs(axis.x) <= std::fabs(axis.y) && std::fabs(axis.x) <= std::fabs(axis.z)
                         ? Vec{1, 0, 0}
                     : std::fabs(axis.y) <= std::fabs(axis.z) ? Vec{0, 1, 0}
                                                              : Vec{0, 0, 1};
  const Vec e1 = Unit(Cross(axis, helper), {1, 0, 0});
  const Vec e2 = Cross(axis, e1);
  const double circumference = std::numbers::pi * (r0 + r1);
  const auto vLength =
      static_cast<float>(circumference > 0 && std::isfinite(length / circumference)
                             ? length / circumference
                             : 0);
  const auto sides = static_cast<uint32_t>(t.options.sides);
  const uint32_t ring = sides + 1;
  for (uint32_t j = 0; j < ring; ++j) {
    const Vec radial = e1 * t.ringCos[j] + e2 * t.ringSin[j];
    const Vec normal = Unit(radial * length + axis * (r0 - r1), radial);
    const float u = static_cast<float>(j) / static_cast<float>(sides);
    Store(out[j], base + radial * r0, normal, u, 0, t, cone.line);
    Store(out[ring + j], cap + radial * r1, normal, u, vLength, t, cone.line);
  }
  for (uint32_t j = 0; j < sides; ++j) {
    const Vec radial = e1 * t.ringCos[j] + e2 * t.ringSin[j];
    const auto u = static_cast<float>(0.5 + 0.5 * t.ringCos[j]);
    const auto v = static_cast<float>(0.5 + 0.5 * t.ringSin[j]);
    Store(out[2 * ring + j], base + radial * r0, axis * -1, u, v, t, cone.line);
    Store(out[2 * ring + sides + j], cap + radial * r1, axis, u, v, t, cone.line);
  }
}

void LeafVertices(const LeafRecord& leaf, const Tessellation& t, Vertex* out) {
  // The sphere's own scaling, then scale, then the rotation.
  const Matrix rotation = Rotation(leaf.rotate);
  Matrix linear;
  for (int r = 0; r < 3; ++r) {
    const Vec row = rotation.row[r];
    const double k = leaf.scale * leaf.radius;
    linear.row[r] = {row.x * k * leaf.shape[0], row.y * k * leaf.shape[1], row.z * k * leaf.shape[2]};
  }
  const Vec shift = Apply(rotation, Vec{leaf.shape[0] * leaf.centre[0], leaf.shape[1] * leaf.centre[1],
                                        leaf.shape[2] * leaf.centre[2]} *
                                        leaf.scale) +
                    FromArray(leaf.translate);
  const double determinant = Determinant(linear);
  const Matrix normals = Cofactors(linear);
  // A mirroring transform (a negative scale) would turn the faces inside
  // out; taking the sphere's points mirrored in z turns them back.
  const double mirror = determinant < 0 ? -1 : 1;

  if (t.options.leaf == LeafShape::kCard) {
    Vec corner[4];
    for (int k = 0; k < 4; ++k) {
      const double* p = &t.leafPoint[3 * static_cast<size_t>(k)];
      corner[k] = Apply(linear, Vec{p[0], p[1], p[2]}) + shift;
    }
    // The card's own facing, from its corners in the order of its first
    // triangle (0, 2, 1).
    const Vec normal = Unit(Cross(corner[2] - corner[0], corner[1] - corner[0]), {0, 1, 0});
    for (int k = 0; k < 4; ++k) {
      Store(out[k], corner[k], normal, t.leafUv[2 * static_cast<size_t>(k)],
            t.leafUv[2 * static_cast<size_t>(k) + 1], t, leaf.line);
    }
    return;
  }
  for (uint32_t k = 0; k < t.leaf.vertices; ++k) {
    const double* p = &t.leafPoint[3 * static_cast<size_t>(k)];
    const Vec unit{p[0], p[1], p[2] * mirror};
    const Vec position = Apply(linear, unit) + shift;
    const Vec normal = Unit(Apply(normals, unit) * (determinant < 0 ? -1 : 1), {0, 1, 0});
    Store(out[k], position, normal, t.leafUv[2 * static_cast<size_t>(k)],
          t.leafUv[2 * static_cast<size_t>(k) + 1], t, leaf.line);
  }
}

}  // namespace sylvaxis::mesh
