/*
 * Gives each vertex of a piece a tangent in two passes, worked in double and narrowed to float at
 * the end. The first solves each triangle for its change of position per unit of u and of v, and
 * adds both to per-vertex sums. The second makes the u sum square to the normal and takes the
 * handedness from the v sum.
 */
#include "mesh/tangents.h"

#include <cmath>
#include <vector>

namespace sylvaxis::mesh {

namespace {

struct D3 {
  double x = 0, y = 0, z = 0;
};

D3 Sub(const float* a, const float* b) {
  return {static_cast<double>(a[0]) - b[0], static_cast<double>(a[1]) - b[1],
          static_cast<double>(a[2]) - b[2]};
}

double Dot(const D3& a, const D3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

D3 Cross(const D3& a, const D3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

void PieceTangents(const Vertex* vertices, const Piece& piece, Tangent* out) {
  // Kept per thread so that later calls reuse the storage; assign must zero every entry, or the
  // last piece's sums would leak in.
  thread_local std::vector<D3> alongU, alongV;
  alongU.assign(piece.vertices, D3{});
  alongV.assign(piece.vertices, D3{});
  for (const Triangle& t : piece.triangles) {
    const Vertex& a = vertices[t.v[0]];
    const Vertex& b = vertices[t.v[1]];
    const Vertex& c = vertices[t.v[2]];
    const D3 e1 = Sub(b.position, a.position), e2 = Sub(c.position, a.position);
    const double u1 = static_cast<double>(b.uv[0]) - a.uv[0],
                 v1 = static_cast<double>(b.uv[1]) - a.uv[1];
    const double u2 = static_cast<double>(c.uv[0]) - a.uv[0],
                 v2 = static_cast<double>(c.uv[1]) - a.uv[1];
    // The determinant of e1 = u1 du + v1 dv, e2 = u2 du + v2 dv: with (u1, v1) = (2, 0) and (u2,
    // v2) = (0, 4) it is 8, and du = e1 / 2.
    const double r = u1 * v2 - u2 * v1;
    // Zero would divide by zero below; the negated test skips NaN too.
    if (!(std::fabs(r) > 0)) continue;
    const D3 du{(e1.x * v2 - e2.x * v1) / r, (e1.y * v2 - e2.y * v1) / r,
                (e1.z * v2 - e2.z * v1) / r};
    const D3 dv{(e2.x * u1 - e1.x * u2) / r, (e2.y * u1 - e1.y * u2) / r,
                (e2.z * u1 - e1.z * u2) / r};
    for (const uint32_t k : t.v) {
      alongU[k] = {alongU[k].x + du.x, alongU[k].y + du.y, alongU[k].z + du.z};
      alongV[k] = {alongV[k].x + dv.x, alongV[k].y + dv.y, alongV[k].z + dv.z};
    }
  }
  for (uint32_t k = 0; k < piece.vertices; ++k) {
    const D3 n{vertices[k].normal[0], vertices[k].normal[1], vertices[k].normal[2]};
    const double along = Dot(n, alongU[k]);
    // Right only for a unit normal: n = (0, 0, 1) and a sum of (3, 0, 4) leave (3, 0, 0).
    D3 t{alongU[k].x - n.x * along, alongU[k].y - n.y * along, alongU[k].z - n.z * along};
    double length = std::sqrt(Dot(t, t));
    if (!(length > 1e-12)) {
      // Square to the normal: across its smallest component's axis.
      const D3 axis = std::fabs(n.x) < std::fabs(n.y)
                          ? (std::fabs(n.x) < std::fabs(n.z) ? D3{1, 0, 0} : D3{0, 0, 1})
                          : (std::fabs(n.y) < std::fabs(n.z) ? D3{0, 1, 0} : D3{0, 0, 1});
      // That axis is never parallel to a nonzero normal, so the product has length: n = (0, 0, 1)
      // picks (0, 1, 0) and gives (1, 0, 0).
      t = Cross(axis, n);
      length = std::sqrt(Dot(t, t));
    }
    // Up the image is towards decreasing v.
    const double w = Dot(Cross(n, t), alongV[k]) > 0 ? -1 : 1;
    // A vertex with no v sum gets w = 1.
    out[k] = {{static_cast<float>(t.x / length), static_cast<float>(t.y / length),
               static_cast<float>(t.z / length), static_cast<float>(w)}};
  }
}

}  // namespace sylvaxis::mesh
