#include "mesh/wind.h"

#include <algorithm>
#include <bit>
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
  // Far beyond the tree every cell is as far; the bound keeps the whole
  // number in range.
  return static_cast<long long>(std::clamp(std::floor((v - r.origin[axis]) / r.cell), -1e12, 1e12));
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

// Hands every cell the segment from a to b passes through to take, from
// a's to b's, a step to a face's neighbour at a time (the traversal of
// Amanatides and Woo). Where the segment passes within rounding of a
// cell's edge or corner it may take a neighbour instead; a search reaches
// beyond its nearest distance by the tolerance, far more than that.
template <typename Take>
void Traverse(const WindReading& r, const double a[3], const double b[3], const Take& take) {
  long long cell[3], end[3], step[3];
  double next[3], delta[3];
  long long steps = 0;
  for (int i = 0; i < 3; ++i) {
    cell[i] = CellOf(r, a[i], i);
    end[i] = CellOf(r, b[i], i);
    step[i] = end[i] > cell[i] ? 1 : -1;
    steps += std::llabs(end[i] - cell[i]);
    const double d = std::fabs(b[i] - a[i]);
    const double face = r.origin[i] + static_cast<double>(cell[i] + (step[i] > 0 ? 1 : 0)) * r.cell;
    next[i] = d > 0 ? std::fabs(face - a[i]) / d : std::numeric_limits<double>::infinity();
    delta[i] = d > 0 ? r.cell / d : std::numeric_limits<double>::infinity();
  }
  take(cell);
  for (long long k = 0; k < steps; ++k) {
    // The axis whose face comes first, of those not yet at b's cell.
    int axis = -1;
    for (int i = 0; i < 3; ++i) {
      if (cell[i] != end[i] && (axis < 0 || next[i] < next[axis])) axis = i;
    }
    cell[axis] += step[axis];
    next[axis] += delta[axis];
    take(cell);
  }
}

// Every branch's axis into the grid, in each cell it passes through.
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
  // Each axis's cells, counted, then their buckets' starts, then the
  // branches put in.
  const auto points = [&](const auto& take) {
    for (size_t b = 0; b < branches; ++b) {
      const float* a = &r.axes[6 * b];
      const double base[3] = {a[0], a[1], a[2]}, cap[3] = {a[3], a[4], a[5]};
      Traverse(r, base, cap, [&](const long long cell[3]) {
        take(CellHash(cell[0], cell[1], cell[2]) & r.gridMask, static_cast<uint32_t>(b));
      });
    }
  };
  size_t count = 0;
  points([&](uint64_t, uint32_t) { ++count; });
  if (count >= UINT32_MAX) throw SceneError(0, "the branches are too many for the wind data");
  r.gridMask = std::bit_ceil(std::max<uint64_t>(1, count / 2)) - 1;
  // Each bucket's count, summed into its end, then filled from its end
  // down, which leaves its start.
  r.gridStart.assign(r.gridMask + 2, 0);
  points([&](uint64_t bucket, uint32_t) { ++r.gridStart[bucket]; });
  for (size_t b = 1; b < r.gridStart.size(); ++b) r.gridStart[b] += r.gridStart[b - 1];
  r.gridBranches.resize(count);
  points([&](uint64_t bucket, uint32_t b) { r.gridBranches[--r.gridStart[bucket]] = b; });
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

void ConsiderCell(const WindReading& r, long long x, long long y, long long z, const double p[3],
                  Nearest& n) {
  const uint64_t bucket = CellHash(x, y, z) & r.gridMask;
  for (uint32_t at = r.gridStart[bucket]; at < r.gridStart[bucket + 1]; ++at) {
    Consider(r, r.gridBranches[at], p, n);
  }
}

// The branch whose axis is nearest to p. An axis at distance d from p
// passes through a cell within d of p, so once some axis is found at
// distance d, only the cells that reach that far from p can hold a nearer
// one: first p's own cell is searched, then those cells. With none found in
// its own cell (p is far from every branch), rings of cells around it are
// searched outwards until one holds an axis: after ring k every axis within
// k cells of p has been seen.
Nearest NearestBranch(const WindReading& r, const double p[3]) {
  Nearest n;
  const long long c[3] = {CellOf(r, p[0], 0), CellOf(r, p[1], 1), CellOf(r, p[2], 2)};
  ConsiderCell(r, c[0], c[1], c[2], p, n);
  for (long long k = 1; k <= kMostRings && n.branch == UINT32_MAX; ++k) {
    for (long long dx = -k; dx <= k; ++dx) {
      for (long long dy = -k; dy <= k; ++dy) {
        for (long long dz = -k; dz <= k; ++dz) {
          if (std::max({std::llabs(dx), std::llabs(dy), std::llabs(dz)}) != k) continue;
          ConsiderCell(r, c[0] + dx, c[1] + dy, c[2] + dz, p, n);
        }
      }
    }
  }
  if (n.branch != UINT32_MAX) {
    const double reach = n.distance + r.tolerance;
    if (reach <= kMostRings * r.cell) {
      long long low[3], high[3];
      for (int i = 0; i < 3; ++i) {
        low[i] = CellOf(r, p[i] - reach, i);
        high[i] = CellOf(r, p[i] + reach, i);
      }
      for (long long x = low[0]; x <= high[0]; ++x) {
        for (long long y = low[1]; y <= high[1]; ++y) {
          for (long long z = low[2]; z <= high[2]; ++z) {
            if (x != c[0] || y != c[1] || z != c[2]) ConsiderCell(r, x, y, z, p, n);
          }
        }
      }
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
  // The pivot in the output's axes, as the vertices are (geometry.h).
  const double* b = cone.base;
  const double s = t.options.scale;
  const double pivot[3] = {b[0] * s, (t.options.axes == Axes::kZUp ? b[2] : b[1]) * s,
                           (t.options.axes == Axes::kYUp   ? -b[2]
                            : t.options.axes == Axes::kZUp ? b[1]
                                                           : b[2]) *
                               s};
  for (const double p : pivot) r.wind.pivots.push_back(static_cast<float>(p));
  r.wind.pivots.push_back(static_cast<float>(Length(cone.base, cone.cap)));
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
  r.gridStart = {};
  r.gridBranches = {};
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
  const float* pivot = &w.pivots[4 * record];
  for (uint32_t k = 0; k < piece.vertices; ++k) {
    out[k] = {{Share(b.base + piece.along[k] * length, w.farthest), depth, phase, 0},
              {pivot[0], pivot[1], pivot[2]},
              piece.along[k]};
  }
}

void LeafWindColours(const Wind& w, size_t record, const Piece& piece, WindColour* out) {
  const LeafWind& l = w.leaves[record];
  float depth = 0, phase = 0, weight = 0;
  float pivot[3] = {0, 0, 0};
  if (l.branch != UINT32_MAX) {
    depth = Share(w.branches[l.branch].depth, w.deepest);
    phase = Phase(l.branch);
    const float* p = &w.pivots[4 * static_cast<size_t>(l.branch)];
    pivot[0] = p[0];
    pivot[1] = p[1];
    pivot[2] = p[2];
    weight = Share(l.distance - w.branches[l.branch].base, p[3]);
  }
  const float distance = Share(l.distance, w.farthest);
  for (uint32_t k = 0; k < piece.vertices; ++k) {
    out[k] = {{distance, depth, phase, piece.along[k]}, {pivot[0], pivot[1], pivot[2]}, weight};
  }
}

}  // namespace sylvaxis::mesh
