#include "forest/forest_options.h"

#include <charconv>
#include <climits>
#include <string_view>
#include <vector>

#include "forest/forest_layout.h"
#include "mesh/mesh_formats.h"
#include "numbers/extended.h"
#include "params/number_text.h"

namespace sylvaxis::forest {

std::string ForestHelp() {
  const std::string formats = mesh::MeshFormatList("", "|", "|", true);
  return "Usage: sylvaxis-forest PARAMS.ini COUNT [options]\n"
         "       sylvaxis-forest --plan PARAMS.ini COUNT [--out DIR] [--seed S] [--keep-parts]\n"
         "                       [--mesh " +
         formats +
         "] [--missing]\n"
         "       sylvaxis-forest --assemble DIR [--instances M] [--area W D] [--spacing S]\n"
         "                       [--gpu-instancing]\n"
         "\n"
         "Grows COUNT trees from one parameter file, each with sylvaxis, and writes\n"
         "forest.inc (every tree), forest.pov (a POV-Ray 3.7 scene placing them) and\n"
         "forest.json (what was grown and where it stands). Tree k is what sylvaxis\n"
         "writes for PARAMS.ini with random = seed + k - 1, name = name_k and\n"
         "file = stem_k.inc, in the output folder.\n"
         "\n"
         "An option's value follows it as the next word or after \"=\" (--out=DIR).\n"
         "\n"
         "  --out DIR         the output folder (default: forest)\n"
         "  --seed S          the random value of tree 1 (default: the file's random)\n"
         "  --jobs N          trees grown at once (default: the CPUs this process may use)\n"
         "  --keep-parts      keep each tree's part files in DIR/work/k\n"
         "  --force           grow every tree again, complete or not\n"
         "  --instances M     trees placed in forest.pov (default: COUNT)\n"
         "  --area W D        the ground, W by D units (default: from the trees' crowns)\n"
         "  --spacing S       the least distance between two trunks (default: the\n"
         "                    median crown radius)\n"
         "  --mesh " +
         formats +
         "  also convert each tree with sylvaxis-mesh; with glb the\n"
         "                    forest as forest.glb too, each tree's mesh once and every\n"
         "                    instance a node that uses it; with inc (mesh2, shared by\n"
         "                    POV-Ray between copies) forest.pov places the meshes\n"
         "  --gpu-instancing  forest.glb places each tree's instances through\n"
         "                    EXT_mesh_gpu_instancing, one node a tree, in place of\n"
         "                    one node an instance\n"
         "  --plan            print one self-contained shell command per tree, to grow\n"
         "                    them with another engine (GNU parallel, a Slurm array)\n"
         "  --missing         with --plan: only the commands of the trees that are\n"
         "                    missing or incomplete in DIR, to resume a cancelled run\n"
         "  --assemble DIR    write forest.inc, forest.pov and forest.json in DIR from\n"
         "                    the trees grown there; refused, naming them, while any\n"
         "                    tree of the forest planned there is missing\n"
         "  -h, --help        print this help\n"
         "  --version         print the version\n"
         "\n"
         "Running the same command again grows only the trees that are missing or\n"
         "incomplete; DIR/forest.plan records the forest the plan or the run set out\n"
         "to grow. Ctrl-C ends the running trees and removes their files, and the\n"
         "forest with exit code 255. Only work folders it made (DIR/work/k, marked by\n"
         ".sylvaxis-forest-work) are ever removed; a second forest in the same DIR\n"
         "waits for the first to end. Exit code 0 when the forest is written, 1 when\n"
         "not.\n";
}

namespace {

bool WholeNumber(std::string_view text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && value >= low && value <= high;
}

// A length of the ground in the parameter file's number syntax, kept in
// thousandths of a unit.
bool Length(std::string_view text, int64_t& thousandths) {
  const Extended value = RealFromText(text);
  if (!(value > ExtendedFromInt(0) && value <= ExtendedFromInt(kMaxAreaLength))) return false;
  thousandths = RoundToInt(value * ExtendedFromInt(1000));
  return thousandths > 0;
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

std::string ParseForestOptions(int argc, char** argv, ForestOptions& options) {
  options = ForestOptions{};
  // "--out=DIR" is "--out DIR", as getopt_long takes it in sylvaxis-mesh.
  std::vector<std::string_view> words;
  for (int a = 1; a < argc; ++a) {
    const std::string_view word = argv[a];
    const size_t equals = word.find('=');
    if (word.starts_with("--") && equals != std::string_view::npos) {
      words.push_back(word.substr(0, equals));
      words.push_back(word.substr(equals + 1));
    } else {
      words.push_back(word);
    }
  }
  std::vector<std::string_view> positional;
  bool jobsGiven = false, forceGiven = false, keepGiven = false, seedGiven = false;
  bool placementGiven = false, meshGiven = false, outGiven = false, planGiven = false;
  bool missingGiven = false;
  std::string assembleFolder;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // The values an option takes, or a message when they are missing.
    auto value = [&](size_t n) -> bool { return i + n < words.size(); };
    auto missing = [&] { return "option " + std::string(word) + " needs a value"; };
    long long number = 0;
    if (word == "--help" || word == "-h") {
      options.mode = ForestMode::kHelp;
      return "";
    } else if (word == "--version") {
      options.mode = ForestMode::kVersion;
      return "";
    } else if (word == "--plan") {
      planGiven = true;
    } else if (word == "--keep-parts") {
      keepGiven = options.keepParts = true;
    } else if (word == "--missing") {
      missingGiven = options.missingOnly = true;
    } else if (word == "--force") {
      forceGiven = options.force = true;
    } else if (word == "--out") {
      if (!value(1)) return missing();
      options.out = words[++i];
      outGiven = true;
      if (options.out.empty()) return "--out needs a folder name";
    } else if (word == "--assemble") {
      if (!value(1)) return missing();
      assembleFolder = words[++i];
      if (assembleFolder.empty()) return "--assemble needs a folder name";
    } else if (word == "--seed") {
      if (!value(1)) return missing();
      if (!WholeNumber(words[++i], INT32_MIN, INT32_MAX, number)) {
        return "--seed must be a whole number from -2147483648 to 2147483647, not " +
               Quoted(words[i]);
      }
      options.seed = static_cast<int32_t>(number);
      seedGiven = options.seedGiven = true;
    } else if (word == "--jobs") {
      if (!value(1)) return missing();
      if (!WholeNumber(words[++i], 1, kMaxJobs, number)) {
        return "--jobs must be a whole number from 1 to " + std::to_string(kMaxJobs) + ", not " +
               Quoted(words[i]);
      }
      options.jobs = static_cast<long>(number);
      jobsGiven = true;
    } else if (word == "--instances") {
      if (!value(1)) return missing();
      if (!WholeNumber(words[++i], 1, kMaxInstances, number)) {
        return "--instances must be a whole number from 1 to " + std::to_string(kMaxInstances) +
               ", not " + Quoted(words[i]);
      }
      options.instances = static_cast<long>(number);
      placementGiven = true;
    } else if (word == "--area") {
      if (!value(2)) return "option --area needs two values, the width and the depth";
      for (int64_t* length : {&options.areaWidth, &options.areaDepth}) {
        if (!Length(words[++i], *length)) {
          return "--area takes two lengths above 0 and up to " + std::to_string(kMaxAreaLength) +
                 " units, not " + Quoted(words[i]);
        }
      }
      placementGiven = true;
    } else if (word == "--spacing") {
      if (!value(1)) return missing();
      if (!Length(words[++i], options.spacing)) {
        return "--spacing must be a length above 0 and up to " + std::to_string(kMaxAreaLength) +
               " units, not " + Quoted(words[i]);
      }
      placementGiven = true;
    } else if (word == "--mesh") {
      if (!value(1)) return missing();
      options.mesh = words[++i];
      if (mesh::FindMeshFormat(options.mesh, true) == nullptr) {
        return "--mesh must be " + mesh::MeshFormatList("", ", ", " or ", true) + ", not " +
               Quoted(options.mesh);
      }
      meshGiven = true;
    } else if (word == "--gpu-instancing") {
      options.gpuInstancing = placementGiven = true;
    } else if (word.size() > 1 && word.front() == '-') {
      return "unknown option " + Quoted(word);
    } else {
      positional.push_back(word);
    }
  }

  if (!assembleFolder.empty()) {
    if (planGiven) return "--plan and --assemble cannot be given together";
    if (!positional.empty()) return "--assemble takes no parameter file and no COUNT";
    if (jobsGiven || forceGiven || keepGiven || seedGiven || meshGiven || outGiven ||
        missingGiven) {
      return "--assemble takes only --instances, --area, --spacing and --gpu-instancing";
    }
    options.mode = ForestMode::kAssemble;
    options.out = assembleFolder;
    return "";
  }
  if (positional.size() != 2) return "give a parameter file and the number of trees (COUNT)";
  options.parameterFile = positional[0];
  long long count = 0;
  if (!WholeNumber(positional[1], LLONG_MIN, LLONG_MAX, count) || count < 1) {
    return "COUNT must be a whole number from 1 to " + std::to_string(kMaxTrees) + ", not " +
           Quoted(positional[1]);
  }
  if (count > kMaxTrees) {
    return "COUNT " + std::string(positional[1]) + " is beyond the " + std::to_string(kMaxTrees) +
           " trees of one forest";
  }
  options.count = static_cast<long>(count);
  if (options.gpuInstancing && options.mesh != "glb") return "--gpu-instancing needs --mesh glb";
  if (!outGiven) options.out = kDefaultOutFolder;
  if (planGiven) {
    if (jobsGiven || forceGiven || placementGiven) {
      return "--plan takes only --out, --seed, --keep-parts, --mesh and --missing";
    }
    options.mode = ForestMode::kPlan;
  } else if (missingGiven) {
    return "--missing goes with --plan (a run without --plan grows only the missing trees)";
  }
  return "";
}

}  // namespace sylvaxis::forest
