#include "forest/placement.h"

#include <cmath>
#include <random>

namespace sylvaxis::forest {

namespace {

// The smallest n with n * n >= value.
int64_t CeilSquareRoot(int64_t value) {
  int64_t root = static_cast<int64_t>(std::sqrt(static_cast<double>(value)));
  while (root > 0 && (root - 1) * (root - 1) >= value) --root;
  while (root * root < value) ++root;
  return root;
}

std::string Decimal(int64_t value, int64_t unit, int digits) {
  const bool negative = value < 0;
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string fraction = std::to_string(magnitude % static_cast<uint64_t>(unit));
  fraction.insert(0, static_cast<size_t>(digits) - fraction.size(), '0');
  return (negative ? "-" : "") + std::to_string(magnitude / static_cast<uint64_t>(unit)) + "." +
         fraction;
}

// A grid of cells at least one spacing wide: a trunk closer than the spacing
// to another stands in the same cell or in one of the eight around it.
struct Grid {
  int64_t cell = 1;
  int64_t columns = 1;
  int64_t rows = 1;
  std::vector<long> first;  // per cell, the first instance in it or -1
  std::vector<long> next;   // per instance, the next one in its cell or -1

  Grid(const Ground& ground, long instances) {
    // Cells no smaller than the spacing, and no more of them than about four
    // per instance.
    const int64_t share = CeilSquareRoot(ground.width * ground.depth / (4 * instances) + 1);
    cell = ground.spacing > share ? ground.spacing : share;
    if (cell < 1) cell = 1;
    columns = ground.width / cell + 1;
    rows = ground.depth / cell + 1;
    first.assign(static_cast<size_t>(columns * rows), -1);
  }
  int64_t Column(int64_t x, const Ground& ground) const { return (x + ground.width / 2) / cell; }
  int64_t Row(int64_t z, const Ground& ground) const { return (z + ground.depth / 2) / cell; }
};

}  // namespace

std::string ThousandthsText(int64_t value) {
  return Decimal(value, 1000, 3);
}
std::string TenthsText(int64_t value) {
  return Decimal(value, 10, 1);
}

Ground DefaultGround(const PlacementRequest& request, long trees, int64_t crownRadius) {
  Ground ground;
  ground.spacing = request.spacing > 0 ? request.spacing : (crownRadius > 0 ? crownRadius : 1);
  if (request.width > 0 && request.depth > 0) {
    ground.width = request.width;
    ground.depth = request.depth;
  } else {
    const int64_t side = 2 * ground.spacing * CeilSquareRoot(InstanceCount(request, trees));
    ground.width = ground.depth = side;
  }
  return ground;
}

Refusal PlaceInstances(int32_t seed, long trees, long instances, const Ground& ground,
                       std::vector<Instance>& placed) {
  placed.clear();
  const std::string held = "the area " + ThousandthsText(ground.width) + " x " +
                           ThousandthsText(ground.depth) + " cannot hold " +
                           std::to_string(instances) + " trees " + ThousandthsText(ground.spacing) +
                           " apart";
  // No more trunks fit than discs of half the spacing, packed as densely as
  // discs go (pi / sqrt(12) of the plane), in the ground widened by the spacing.
  const double s = static_cast<double>(ground.spacing);
  const double room = (static_cast<double>(ground.width) + s) *
                      (static_cast<double>(ground.depth) + s) / (s * s * 0.8660254037844386);
  if (static_cast<double>(instances) > room) {
    return Refused(held + ": give a larger --area or a smaller --spacing");
  }

  std::mt19937_64 draws(static_cast<uint64_t>(static_cast<uint32_t>(seed)));
  auto below = [&draws](int64_t bound) {
    return static_cast<int64_t>(draws() % static_cast<uint64_t>(bound));
  };
  Grid grid(ground, instances);
  grid.next.assign(static_cast<size_t>(instances), -1);
  placed.reserve(static_cast<size_t>(instances));
  const int64_t least = ground.spacing * ground.spacing;
  for (long i = 0; i < instances; ++i) {
    Instance instance;
    instance.tree = i % trees + 1;
    bool free = false;
    for (int attempt = 0; attempt < kPlacementTries && !free; ++attempt) {
      instance.x = below(ground.width + 1) - ground.width / 2;
      instance.z = below(ground.depth + 1) - ground.depth / 2;
      const int64_t column = grid.Column(instance.x, ground);
      const int64_t row = grid.Row(instance.z, ground);
      free = true;
      for (int64_t r = row - 1; r <= row + 1 && free; ++r) {
        for (int64_t c = column - 1; c <= column + 1 && free; ++c) {
          if (r < 0 || c < 0 || r >= grid.rows || c >= grid.columns) continue;
          for (long j = grid.first[static_cast<size_t>(r * grid.columns + c)]; j >= 0;
               j = grid.next[static_cast<size_t>(j)]) {
            const int64_t dx = placed[static_cast<size_t>(j)].x - instance.x;
            const int64_t dz = placed[static_cast<size_t>(j)].z - instance.z;
            if (dx * dx + dz * dz < least) {
              free = false;
              break;
            }
          }
        }
      }
    }
    if (!free) {
      return Refused(held + " (" + std::to_string(i) +
                     " placed): give a larger --area or a smaller --spacing");
    }
    instance.turn = static_cast<int>(below(3600));
    instance.scale = kScaleLow + static_cast<int>(below(kScaleHigh - kScaleLow + 1));
    const size_t cell = static_cast<size_t>(grid.Row(instance.z, ground) * grid.columns +
                                            grid.Column(instance.x, ground));
    grid.next[static_cast<size_t>(i)] = grid.first[cell];
    grid.first[cell] = i;
    placed.push_back(instance);
  }
  return std::nullopt;
}

}  // namespace sylvaxis::forest
