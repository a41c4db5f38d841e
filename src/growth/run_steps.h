// The steps of a run that every front end takes the same way: the program's
// console dialogue and the Studio's engine differ only in what they do
// between them (key waits, the presentation, progress).
#pragma once

#include "params/parameter_file.h"
#include "params/tree_parameters.h"

namespace sylvaxis {

// Steps 3 to 7: the parameters read (argc and argv as the program has
// them), checked and derived, parameters with no room for a second child's
// angle refused, the part files created with their headers, a warning when
// the scene's folder cannot take the scene, and the prompt. Any refusal or
// fault ends the run here, before the first key.
void PrepareRun(TreeParameters& params, int argc, char** argv,
                ParameterFileReading* reading = nullptr);

// Steps 10 to 12: the whole tree grown into the part files and the views,
// the part files closed, and the scene file assembled from them.
void GrowAndAssemble(const TreeParameters& params);

}  // namespace sylvaxis
