// Grows trees as sylvaxis processes, at most a given number at once. Each runs
// in its own work folder (OUT/work/k) and its own process group, with no
// preview, standard input from /dev/null, standard output in report.txt and
// the console in console.txt. A tree that ends complete has its files renamed
// into the output folder; one that fails keeps its work folder, and the others
// go on. SIGINT, SIGTERM or SIGHUP ends the running trees and removes their
// work folders; the trees complete by then stay.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "forest/forest_fault.h"
#include "forest/tree_definition.h"

namespace sylvaxis::forest {

// The signals that stop the forest, whichever runner grows its trees (a
// process's SIGCHLD says a tree ended).
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// How long a stopped tree's process (a tree's, or a converter's) may take to
// end before it is killed.
inline constexpr auto kEndGrace = std::chrono::seconds(5);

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

// What the runner of trees in the forest's own threads (tree_threads.h)
// shares with this one.

// A tree finished, and the system's error that stopped it if any (its
// caller says it: strerror is not for two threads at once).
struct Finished {
  long k = 0;
  Refusal fault;
};

// Moves the trees whose files stand whole in their work folders into the
// output folder together, with their syncs batched; removes the work
// folders of those it moved.
std::vector<Finished> FinishTrees(const RunSettings& settings, const std::vector<TreeTask>& tasks);

// What kept a tree from starting: what could not be done, and the fault.
struct NotStarted {
  std::string what;
  Fault fault;
};

// Makes tree k's work folder anew (removing one left there only if the
// forest made it) and, for a tree to grow, writes its parameter file there,
// whose bytes it gives in `parameters`.
std::optional<NotStarted> PrepareWorkFolder(const RunSettings& settings, const TreeTask& task,
                                            std::string& parameters);

// Starts tree k's sylvaxis-mesh in its work folder, on the scene grown there
// (`grown`) or on the one in the output folder, as this runner starts it;
// it ends with the thread that started it. Gives the process in `pid`, or
// the system's error of starting it.
Refusal StartMesher(const RunSettings& settings, long k, bool grown, pid_t& pid);

// Why the mesher that ended with `status` failed tree k ("sylvaxis-mesh
// ended with exit code 3: ..."), or an empty text when its mesh is whole.
std::string MesherFailure(const RunSettings& settings, long k, int status);

// Each tree's process starts as sylvaxis-forest itself, given a word of its
// own and the forest's process, then the tree's program and its words: it
// asks to be killed with the forest and becomes that program. Whether the
// command line is such a start.
bool IsTreeStart(int argc, char** argv);

// Makes this process the tree's program, ending with the forest; returns
// the exit code only when it cannot (127, the reason sent to the forest).
int StartTree(char** argv);

}  // namespace sylvaxis::forest
