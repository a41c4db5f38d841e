// One tree's whole run as a library call: what `sylvaxis` does from the
// banner to the closing line, without the key waits and without a
// presentation, in a context of its own (growth/run_context.h), so that one
// process may make any number of trees, one after the other or at once on
// different threads. Nothing it does ends the process or reads the
// environment: its faults come back in the outcome, its console lines go to
// the caller, and its files are made in the folder the caller names.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ending/fault.h"
#include "params/parameter_file.h"
#include "params/tree_parameters.h"
#include "platform/picture.h"
#include "scene/part_files.h"

namespace sylvaxis {

struct TreeRunRequest {
  // A parameter file's path, or its bytes (then the path, when given, only
  // names it in the console's lines); neither: the default tree. A relative
  // path is the caller's current folder's.
  std::optional<std::string> parameterPath;
  std::optional<std::string> parameterBytes;
  int folder = AT_FDCWD;               // where the part files and a relative scene name are made
  int standardOutput = STDOUT_FILENO;  // where an empty file= sends the scene
  int threads = 0;                     // 0: the program's default rule (growth/pipeline.h)
  bool drawViews = false;              // draw the three views into the outcome's frame
  // The scene's sync left to the caller, which syncs it with others
  // (ending/durable_files.h), as SYLVAXIS_SYNC=caller leaves it.
  bool syncLeftToCaller = false;
  // Called with the records written so far, every `progressEvery` of them
  // (never for 0), on one of the run's threads; false cancels the run (a
  // break, code 255) at that record.
  std::function<bool(long long records)> progress;
  long long progressEvery = 0;
  // Each console line, without its "\n": the banner, the warnings, the
  // prompt and the closing line. Without it the lines are dropped.
  std::function<void(std::string_view line)> console;
};

struct TreeRunOutcome {
  Fault fault;              // code 0: complete; else what a program would end with
  std::string sceneName;    // as the parameters give it ("" for standard output)
  std::string treeName;     // the name the scene declares its unions by
  RecordCounts counts;      // the records written, also up to a fault
  std::string closingLine;  // SceneWrittenLine, for a complete run
  FrameBuffer frame;        // the three views, when drawViews
};

// Runs one tree. Re-entrant: every call has its own state; the one shared
// thing is the calling thread's floating-point mode, which is set for the
// run and given back after it.
TreeRunOutcome RunTree(const TreeRunRequest& request);

// What `sylvaxis --version` prints, each line ended by "\n": the program's
// title, then its version with the arithmetic this build computes in.
std::string VersionText();

// What reading a parameter file gives: the parameters (defaults where the
// file gives none), what the file held (ParameterFileReading), and the
// refusal, as the run would raise it.
struct ParameterFileRead {
  Fault fault;  // code 0: read
  TreeParameters params;
  ParameterFileReading reading;
};

// Reads the request's parameter file (its path or bytes) as a run does, its
// warnings on the request's console; nothing else of the request counts.
// Re-entrant.
ParameterFileRead ReadTreeParameters(const TreeRunRequest& request);

}  // namespace sylvaxis
