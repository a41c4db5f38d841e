// Grows trees as sylvaxis processes, at most a given number at once. Each runs
// in its own work folder (OUT/work/k) and its own process group, with no
// preview, standard input from /dev/null, standard output in report.txt and
// the console in console.txt. A tree that ends complete has its files renamed
// into the output folder; one that fails keeps its work folder, and the others
// go on. SIGINT, SIGTERM or SIGHUP ends the running trees and removes their
// work folders; the trees complete by then stay.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "forest/tree_definition.h"

namespace sylvaxis::forest {

struct TreeTask {
  long k = 0;
  bool grow = true;  // false: the tree is complete and only its mesh is missing
};

struct RunSettings {
  std::filesystem::path out;
  TreeDefinition definition;
  std::string grower;                    // the sylvaxis executable
  std::string mesher;                    // the sylvaxis-mesh executable, with a mesh format
  std::string meshFormat;                // "glb", "obj" or empty
  std::vector<std::string> meshOptions;  // the words sylvaxis-mesh takes before its files
  long jobs = 1;
  bool keepParts = false;
  bool progress = false;  // a progress line on standard error
};

struct TreeFailure {
  long k = 0;
  std::string what;  // "exit code 101: Runtime error 101 at 0006:0002."
};

struct RunOutcome {
  long completed = 0;
  std::vector<TreeFailure> failures;
  int stoppedBy = 0;  // the signal that stopped the forest, or 0
};

RunOutcome RunTrees(const RunSettings& settings, const std::vector<TreeTask>& tasks);

// Each tree's process starts as sylvaxis-forest itself, given a word of its
// own and the forest's process, then the tree's program and its words: it
// asks to be killed with the forest and becomes that program. Whether the
// command line is such a start.
bool IsTreeStart(int argc, char** argv);

// Makes this process the tree's program, ending with the forest; returns
// the exit code only when it cannot (127, the reason sent to the forest).
int StartTree(char** argv);

}  // namespace sylvaxis::forest
