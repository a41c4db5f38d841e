// Where the instances of a forest stand. Everything is drawn from the seed
// and counted in whole thousandths of a unit (and tenths of a degree), so the
// same seed places the same forest, to the byte, on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "forest/forest_fault.h"
namespace sylvaxis::forest {

// The ground, centred on the origin, and the least distance between two
// trunks, in thousandths of a unit.
struct Ground {
  int64_t width = 0;
  int64_t depth = 0;
  int64_t spacing = 0;
};

struct Instance {
  long tree = 0;  // the tree number k placed here
  int64_t x = 0;  // thousandths of a unit
  int64_t z = 0;
  int turn = 0;   // about y, tenths of a degree, 0 to 3599
  int scale = 0;  // thousandths, kScaleLow to kScaleHigh
};

// The small spread of sizes between instances of one tree.
inline constexpr int kScaleLow = 850;
inline constexpr int kScaleHigh = 1150;

// The attempts at a free place for one instance before the ground counts as
// full.
inline constexpr int kPlacementTries = 1000;

// What places a forest: the ground and the instance count, each 0 when not
// given.
struct PlacementRequest {
  long instances = 0;
  int64_t width = 0;
  int64_t depth = 0;
  int64_t spacing = 0;
  bool gpuInstancing = false;    // forest.glb through EXT_mesh_gpu_instancing
  long cells = 0;                // with it, cells a side of the ground (0: the default)
  bool sharedMaterials = false;  // forest.glb shares the trees' equal materials
};

// The instances placed: as many as the request asks, or one a tree.
inline long InstanceCount(const PlacementRequest& request, long trees) {
  return request.instances > 0 ? request.instances : trees;
}

// The ground and spacing of the request, each as given or, when not given:
// the spacing the median crown radius of the trees (`crownRadius`, at least
// a thousandth), and a square ground that gives every instance a cell of
// twice the spacing on each side.
Ground DefaultGround(const PlacementRequest& request, long trees, int64_t crownRadius);

// Places `instances` objects, instance i (from 0) being tree i mod trees + 1,
// so every tree is used as evenly as the count allows. Refuses a ground that
// cannot hold them at the spacing.
Refusal PlaceInstances(int32_t seed, long trees, long instances, const Ground& ground,
                       std::vector<Instance>& placed);

// A count of thousandths as a decimal number: -12345 gives "-12.345".
std::string ThousandthsText(int64_t value);
// A count of tenths: 1234 gives "123.4".
std::string TenthsText(int64_t value);

}  // namespace sylvaxis::forest
