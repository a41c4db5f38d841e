#include "mesh/wind.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace sylvaxis::mesh {

namespace {

// The golden ratio's fraction: multiples of it, taken modulo 1, spread as
// evenly over [0, 1) as any sequence does.
constexpr double kGoldenFraction = 0.6180339887498949;

// Rings of grid cells searched around a stalk before every branch is
// looked at instead: only a leaf far from every branch gets that far.
constexpr int kMostRings = 4;

double Length(const double base[3], const double cap[3]) {
  const double d[3] = {cap[0] - base[0], cap[1] - base[1], cap[2] - base[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

uint32_t CellHash(long long x, long long y, long long z) {
  // splitmix64's finaliser over the three coordinates.
  uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ULL;
  h ^= static_cast<uint64_t>(y) + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2);
  h ^= static_cast<uint64_t>(z) + 0x8CB92BA72F3D8DD7ULL + (h << 6) + (h >> 2);
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ULL;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBULL;
  return static_cast<uint32_t>(h ^ (h >> 31));
}

long long CellOf(const WindReading& r, double v, int axis) {
  return static_cast<long long>(std::floor((v - r.origin[axis]) / r.cell));
}

// The nearest point of branch b's axis to p: its distance, and how far
// along the axis from the base it lies.
double AxisDistance(const WindReading& r, uint32_t b, const double p[3], double* along) {
  const float* a = &r.axes[6 * static_cast<size_t>(b)];
  const double base[3] = {a[0], a[1], a[2]}, cap[3] = {a[3], a[4], a[5]};
  const double d[3] = {cap[0] - base[0], cap[1] - base[1], cap[2] - base[2]};
  const double w[3] = {p[0] - base[0], p[1] - base[1], p[2] - base[2]};
  const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  double s = dd > 0 ? (w[0] * d[0] + w[1] * d[1] + w[2] * d[2]) / dd : 0;
  s = std::clamp(s, 0.0, 1.0);
  const double q[3] = {w[0] - s * d[0], w[1] - s * d[1], w[2] - s * d[2]};
  *along = s * std::sqrt(dd);
  return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
}

// Every branch's axis points, a cell's edge apart at most, into the grid.
void BuildGrid(WindReading& r) {
  r.gridBuilt = true;
  const size_t branches = r.axes.size() / 6;
  if (branches == 0) return;
  double low[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, high[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  double total = 0;
  for (size_t b = 0; b < branches; ++b) {
    const float* a = &r.axes[6 * b];
    for (int i = 0; i < 6; ++i) {
      low[i % 3] = std::min(low[i % 3], static_cast<double>(a[i]));
      high[i % 3] = std::max(high[i % 3], static_cast<double>(a[i]));
    }
    const double base[3] = {a[0], a[1], a[2]}, cap[3] = {a[3], a[4], a[5]};
    total += Length(base, cap);
  }
  double extent = 0, far = 0;
  for (int i = 0; i < 3; ++i) {
    extent = std::max(extent, high[i] - low[i]);
    far = std::max({far, std::fabs(low[i]), std::fabs(high[i])});
    r.origin[i] = low[i];
  }
  // Axes are held in single precision: nearer than a millionth of the
  // tree's farthest coordinate is as near.
  r.tolerance = 1e-6 * far;
  // The mean length, but no finer than a millionth of the tree's extent,
  // so that a cell's coordinates stay small whole numbers.
  r.cell = std::max(total / static_cast<double>(branches), extent * 1e-6);
  if (!(r.cell > 0) || !std::isfinite(r.cell)) r.cell = 1;
  for (size_t b = 0; b < branches; ++b) {
    const float* a = &r.axes[6 * b];
    const double base[3] = {a[0], a[1], a[2]}, cap[3] = {a[3], a[4], a[5]};
    const double steps = std::ceil(Length(base, cap) / r.cell);
    const auto n = static_cast<long long>(std::isfinite(steps) ? steps : 0);
    for (long long k = 0; k <= n; ++k) {
      const double s = n > 0 ? static_cast<double>(k) / static_cast<double>(n) : 0;
      long long cell[3];
      for (int i = 0; i < 3; ++i) cell[i] = CellOf(r, base[i] + s * (cap[i] - base[i]), i);
      r.grid.push_back({CellHash(cell[0], cell[1], cell[2]), static_cast<uint32_t>(b)});
    }
  }
  std::sort(r.grid.begin(), r.grid.end(), [](const auto& x, const auto& y) {
    return x.cell != y.cell ? x.cell < y.cell : x.branch < y.branch;
  });
  r.grid.erase(std::unique(r.grid.begin(), r.grid.end(),
                           [](const auto& x, const auto& y) {
                             return x.cell == y.cell && x.branch == y.branch;
                           }),
               r.grid.end());
}

struct Nearest {
  double distance = std::numeric_limits<double>::infinity();
  double along = 0;
  uint32_t branch = UINT32_MAX;
};

void Consider(const WindReading& r, uint32_t b, const double p[3], Nearest& n) {
  double along = 0;
  const double d = AxisDistance(r, b, p, &along);
  if (d < n.distance - r.tolerance || (d <= n.distance + r.tolerance && b < n.branch)) {
    n = {std::min(d, n.distance), along, b};
  }
}

// The branch whose axis is nearest to p. The grid's rings around p's cell
// are searched outwards: after ring k every axis point within k cells of p
// has been seen, and an axis at distance d has a point within d plus half
// a cell, so the search ends once the nearest so far is that sure.
Nearest NearestBranch(const WindReading& r, const double p[3]) {
  Nearest n;
  const long long c[3] = {CellOf(r, p[0], 0), CellOf(r, p[1], 1), CellOf(r, p[2], 2)};
  for (long long k = 0; k <= kMostRings; ++k) {
    for (long long dx = -k; dx <= k; ++dx) {
      for (long long dy = -k; dy <= k; ++dy) {
        for (long long dz = -k; dz <= k; ++dz) {
          if (std::max({std::llabs(dx), std::llabs(dy), std::llabs(dz)}) != k) continue;
          const uint32_t hash = CellHash(c[0] + dx, c[1] + dy, c[2] + dz);
          auto at = std::lower_bound(r.grid.begin(), r.grid.end(), hash,
                                     [](const auto& s, uint32_t h) { return s.cell < h; });
          for (; at != r.grid.end() && at->cell == hash; ++at) Consider(r, at->branch, p, n);
        }
      }
    }
    if (k > 0 && n.distance + r.tolerance + r.cell / 2 <= static_cast<double>(k) * r.cell) {
      return n;
    }
  }
  n = Nearest{};
  for (uint32_t b = 0; b < r.axes.size() / 6; ++b) Consider(r, b, p, n);
  return n;
}

}  // namespace

void AddWindBranch(WindReading& r, const ConeRecord& cone, const Tessellation& t) {
  const size_t record = r.wind.branches.size();
  if (record >= UINT32_MAX) {
    throw SceneError(cone.line, "the scene has more branches than the wind data can number");
  }
  // The branch the base stands in, as BuriedDiscs finds it.
  double along = 0;
  while (!r.path.empty() && !InsideBranch(r.path.back().cone, cone.base, t, &along)) {
    r.path.pop_back();
  }
  BranchWind w{0, 0};
  if (!r.path.empty()) {
    const BranchWind& parent = r.wind.branches[r.path.back().record];
    w.base = static_cast<float>(parent.base + along);
    w.depth = parent.depth + 1;
  }
  const double tip = w.base + Length(cone.base, cone.cap);
  if (std::isfinite(tip)) r.wind.farthest = std::max(r.wind.farthest, tip);
  r.wind.deepest = std::max(r.wind.deepest, w.depth);
  r.wind.branches.push_back(w);
  r.path.push_back({cone, record});
  for (const double* end : {cone.base, cone.cap}) {
    for (int i = 0; i < 3; ++i) r.axes.push_back(static_cast<float>(end[i]));
  }
}

void AddWindLeaf(WindReading& r, const LeafRecord& leaf) {
  if (!r.gridBuilt) BuildGrid(r);
  if (r.axes.empty()) {
    // A tree of leaves alone: each hangs at the base, on no branch.
    r.wind.leaves.push_back({UINT32_MAX, 0});
    return;
  }
  double stalk[3];
  LeafStalk(leaf, stalk);
  const Nearest n = NearestBranch(r, stalk);
  r.wind.leaves.push_back({n.branch, static_cast<float>(r.wind.branches[n.branch].base + n.along)});
}

Wind FinishWind(WindReading& r) {
  r.path = {};
  r.axes = {};
  r.grid = {};
  return std::move(r.wind);
}

namespace {

float Phase(size_t branch) {
  return static_cast<float>(std::fmod(static_cast<double>(branch + 1) * kGoldenFraction, 1.0));
}

float Share(double value, double whole) {
  return whole > 0 ? static_cast<float>(std::clamp(value / whole, 0.0, 1.0)) : 0;
}

}  // namespace

void BranchWindColours(const Wind& w, size_t record, const ConeRecord& cone, const Piece& piece,
                       WindColour* out) {
  const BranchWind& b = w.branches[record];
  const double length = Length(cone.base, cone.cap);
  const float depth = Share(b.depth, w.deepest), phase = Phase(record);
  for (uint32_t k = 0; k < piece.vertices; ++k) {
    out[k] = {{Share(b.base + piece.along[k] * length, w.farthest), depth, phase, 0}};
  }
}

void LeafWindColours(const Wind& w, size_t record, const Piece& piece, WindColour* out) {
  const LeafWind& l = w.leaves[record];
  float depth = 0, phase = 0;
  if (l.branch != UINT32_MAX) {
    depth = Share(w.branches[l.branch].depth, w.deepest);
    phase = Phase(l.branch);
  }
  const float distance = Share(l.distance, w.farthest);
  for (uint32_t k = 0; k < piece.vertices; ++k) {
    out[k] = {{distance, depth, phase, piece.along[k]}};
  }
}

}  // namespace sylvaxis::mesh
