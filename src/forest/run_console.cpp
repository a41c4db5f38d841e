/*
 * Keeps one line of the terminal rewritten in place while the run's outcome fills up. DrawProgress
 * reads its counts from the outcome, which CountFinished and SayFailed add to. A failure erases
 * the progress line before it prints, and the next DrawProgress puts the line back below it.
 */
#include "forest/run_console.h"

#include <cstdio>

#include "ending/console_text.h"
#include "forest/forest_layout.h"

namespace sylvaxis::forest {

void EraseProgress(RunConsole& console) {
  if (!console.progress || !console.drawn) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  console.drawn = false;
}

void DrawProgress(RunConsole& console, const RunOutcome& outcome, long total) {
  if (!console.progress) return;
  const auto now = std::chrono::steady_clock::now();
  // The wait applies only while a line stands: after EraseProgress has cleared drawn, the next
  // call draws at once.
  if (console.drawn && now - console.lastDrawn < std::chrono::milliseconds(200)) return;
  console.lastDrawn = now;
  console.drawn = true;
  const double seconds = std::chrono::duration<double>(now - console.started).count();
  // Failed trees count as done too, or the line would never reach the total after a failure.
  const long done = outcome.completed + static_cast<long>(outcome.failures.size());
  char line[160];
  if (done > 0 && seconds > 0) {
    const double rate = static_cast<double>(done) / seconds;
    // With 50 of 200 trees done after 25 s, the rate is 2.0 trees/s and the 150 left take 75 s.
    const double left = static_cast<double>(total - done) / rate;
    std::snprintf(line, sizeof line, "%s: %ld of %ld trees, %.1f trees/s, %.0f s left",
                  kProgramName, done, total, rate, left);
  } else {
    std::snprintf(line, sizeof line, "%s: %ld of %ld trees", kProgramName, done, total);
  }
  std::fprintf(stderr, "\r\033[K%s", line);
  std::fflush(stderr);
}

void SayFailed(RunConsole& console, const RunSettings& settings, RunOutcome& outcome,
               const TreeFailure& failure) {
  EraseProgress(console);
  std::fprintf(stderr, "%s: tree %ld (%s) failed: %s\n", kProgramName, failure.k,
               ConsoleEscaped(TreeSceneFile(settings.definition, failure.k)).c_str(),
               ConsoleEscaped(failure.what).c_str());
  outcome.failures.push_back(failure);
}

void CountFinished(RunConsole& console, const RunSettings& settings, RunOutcome& outcome,
                   const std::vector<Finished>& finished) {
  for (const Finished& tree : finished) {
    if (!tree.fault) {
      ++outcome.completed;
    } else {
      SayFailed(
          console, settings, outcome,
          {tree.k, LineOf(*tree.fault, "cannot move its files into " + settings.out.string())});
    }
  }
}

}  // namespace sylvaxis::forest
