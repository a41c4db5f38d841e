// The run from the banner to the exit code: the program's only control flow
// at the top.
#pragma once

#include <optional>

#include "growth/run_context.h"

namespace sylvaxis {

// --help, -h, --version and --parameters answer on the standard output
// before the run starts, unless a file of that name stands there (the one
// argument names a parameter file): the exit code, or nothing for a run.
std::optional<int> AnswerOption(int argc, char** argv);

// Runs the whole sequence with the program's command-line words and returns
// the exit code of a complete run; every other end raises its fault.
int RunSequence(RunContext& context, int argc, char** argv);

}  // namespace sylvaxis
