// The run from the banner to the exit code: the program's only control flow
// at the top.
#pragma once

namespace sylvaxis {

// Runs the whole sequence with the program's command-line words and returns
// the exit code of a complete run; every other end of the run exits itself.
int RunSequence(int argc, char** argv);

}  // namespace sylvaxis
