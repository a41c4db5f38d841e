// The steps of a run that every front end takes the same way: the program's
// console dialogue and a library's run (growth/tree_run.h) differ only in
// what they do between them (key waits, the presentation, progress). Each
// takes the run's context (growth/run_context.h).
#pragma once

#include <string>

#include "growth/run_context.h"
#include "params/parameter_file.h"
#include "params/tree_parameters.h"

namespace sylvaxis {

// Steps 3 to 7: the parameters read (argc and argv as the program has
// them), checked and derived, parameters with no room for a second child's
// angle refused, the part files created with their headers, a warning when
// the scene's folder cannot take the scene, and the prompt. Any refusal or
// fault is raised here, before the first key.
void PrepareRun(RunContext& context, TreeParameters& params, int argc, char** argv,
                ParameterFileReading* reading = nullptr);

// Steps 4 to 7, for parameters already read from `parameterFile` ("" for
// none).
void PrepareReadRun(RunContext& context, TreeParameters& params, const std::string& parameterFile);

// Steps 10 to 12: the whole tree grown into the part files and the views,
// the part files closed, and the scene file assembled from them.
void GrowAndAssemble(RunContext& context, const TreeParameters& params);

}  // namespace sylvaxis
