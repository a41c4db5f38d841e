// The runners' lines on standard error while trees grow: on a terminal the
// progress line (trees done, trees per second, the time left), and a line
// for each tree that fails, which takes the progress line's place first.
#pragma once

#include <chrono>
#include <vector>

#include "forest/tree_runner.h"

namespace sylvaxis::forest {

struct RunConsole {
  bool progress = false;  // the progress line is drawn
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastDrawn{};
  bool drawn = false;
};

// Redraws the progress line, at most five times a second.
void DrawProgress(RunConsole& console, const RunOutcome& outcome, long total);

// Erases the progress line, if it is drawn.
void EraseProgress(RunConsole& console);

// Says that the tree failed, and counts it among the outcome's failures.
void SayFailed(RunConsole& console, const RunSettings& settings, RunOutcome& outcome,
               const TreeFailure& failure);

// Counts the trees finished, and says why each that could not be moved
// into the output folder failed.
void CountFinished(RunConsole& console, const RunSettings& settings, RunOutcome& outcome,
                   const std::vector<Finished>& finished);

}  // namespace sylvaxis::forest
