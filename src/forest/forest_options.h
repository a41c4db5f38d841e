// The command line of sylvaxis-forest.
//   sylvaxis-forest PARAMS.ini COUNT [options]         grow and assemble a forest
//   sylvaxis-forest --plan PARAMS.ini COUNT [options]  print one shell command per tree
//                                                     (with --missing, per missing tree)
//   sylvaxis-forest --assemble DIR [options]           assemble trees grown anywhere
//   sylvaxis-forest --help
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "forest/forest_fault.h"

namespace sylvaxis::forest {

enum class ForestMode { kGrow, kPlan, kAssemble, kHelp, kVersion };

struct ForestOptions {
  ForestMode mode = ForestMode::kGrow;
  std::string parameterFile;
  long count = 0;
  std::string out;  // the output folder (the folder to assemble with --assemble)
  bool seedGiven = false;
  int32_t seed = 0;
  long jobs = 0;  // 0: as many as the CPUs this process may use
  bool keepParts = false;
  bool force = false;
  bool missingOnly = false;  // --plan: only the trees that are missing or incomplete
  long instances = 0;        // 0: one per tree
  // Lengths of the ground, in thousandths of a unit; 0 when not given.
  int64_t areaWidth = 0;
  int64_t areaDepth = 0;
  int64_t spacing = 0;
  std::string mesh;  // the extension of a forest's mesh format (mesh/mesh_formats.h), or empty
  // The options every tree's conversion takes (--mesh-option), each one word
  // "--name" or "--name=value" in the order given, an image's path made
  // absolute (MeshOptionWord).
  std::vector<std::string> meshOptions;
  // forest.glb places each tree's instances through EXT_mesh_gpu_instancing.
  bool gpuInstancing = false;
  // With it, the ground cut into cells x cells, a node per tree per cell;
  // 0 when not given (kDefaultCells).
  long cells = 0;
  // forest.glb gives its trees one copy of each material, texture and image
  // they share (those of one parameter file).
  bool sharedMaterials = false;
};

inline constexpr long kMaxJobs = 4096;
inline constexpr long kDefaultCells = 8;
inline constexpr long kMaxCells = 256;
inline constexpr long kMaxInstances = 10000000;
// The largest length of the ground, in units.
inline constexpr long kMaxAreaLength = 1000000;

// Fills `options` from the words after the program's name; refuses a
// command line it cannot take.
Refusal ParseForestOptions(int argc, char** argv, ForestOptions& options);

// One --mesh-option's word as a forest's trees are converted with it: the
// option "--name" or "--name=value", a file's relative path made absolute
// from the current folder so that it names the same file from the trees'
// work folders. Refuses an option the trees cannot take.
Refusal MeshOptionWord(std::string_view word, std::string& normal);

// What --help prints.
std::string ForestHelp();

}  // namespace sylvaxis::forest
