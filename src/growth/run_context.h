// A run's state, in one record its caller owns: nothing of a run lives in
// the process beside it, so one process may run many trees, one after the
// other or at once, each in its own context. Each layer defines its own
// part; the caller sets what it is given (the settings, the console's sink,
// the folder) before the run starts. Large (the part files' buffers): make
// it on the heap.
#pragma once

#include <cstdint>

#include "ending/console.h"
#include "preview/preview_screen.h"
#include "scene/part_files.h"

namespace sylvaxis {

struct RunContext {
  // The console, and the break (or cancel) the run polls where it waits or
  // writes a line.
  Console console;
  // The threads the tree grows on: 0 for the program's default rule
  // (growth/pipeline.h), 1 for the calling thread alone.
  int threads = 0;
  // The part files, the folder they are made in and the scene's sync; the
  // record counts and their observer.
  PartFiles parts;
  // The frame buffer, its presentation and how the caller wants them.
  Preview preview;
  // The random stream's state: DeriveQuantities seeds it, the grower alone
  // advances it. Apart on its cache line, since the decisions' thread writes
  // it at every draw while the other threads read what lies beside it.
  alignas(64) uint32_t RandomSeed = 0;
  char randomSeedPadding[60] = {};
};

}  // namespace sylvaxis
