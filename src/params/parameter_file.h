// The parameter file reader.
#pragma once

#include "params/tree_parameters.h"

namespace sylvaxis {

// Sets the defaults, then, when the program was given exactly one argument,
// applies the parameter file it names. Ends the run with exit code 1 (and its
// message) when the file cannot be opened or holds an unknown key.
void LoadParameters(TreeParameters& params, int argc, char** argv);

}  // namespace sylvaxis
