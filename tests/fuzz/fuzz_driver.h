// The fuzz targets run the readers and converters in-process, many inputs in
// one process. The ways out of a run (a message, a runtime error report, a
// break) would end the process; here they throw RunEnded instead, after
// keeping the console lines, so a target can check how each input ended.
#pragma once

#include <string>
#include <vector>

#include "ending/runtime_error.h"

namespace sylvaxis::fuzzing {

struct RunEnded {
  int code;          // the exit code the run would have ended with
  FaultPlace where;  // for a runtime error report; {0, 0} otherwise
};

// Every console line written since the last ClearConsole, without line ends.
const std::vector<std::string>& ConsoleLines();
void ClearConsole();

// The lowest file descriptor not in use, to see that a reader closed its file.
int LowestFreeDescriptor();

}  // namespace sylvaxis::fuzzing
