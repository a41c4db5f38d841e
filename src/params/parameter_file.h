// The parameter file reader.
#pragma once

#include <array>
#include <string>

#include "params/parameter_reference.h"
#include "params/tree_parameters.h"

namespace sylvaxis {

// What a reading found in the file beside the parameters it set: each key's
// value text as the file gave it (the last one given), and the line ends,
// for a tool that shows the file to its user (the Studio).
struct ParameterFileReading {
  std::array<std::string, kParameterReference.size()> valueTexts;  // the reference's order
  std::array<bool, kParameterReference.size()> given{};
  bool sawLineEnd = false;       // a CR ended a line
  bool sawLoneLineFeed = false;  // an LF stood inside a line
  std::string lastLine;          // the last line when it is no comment: never applied
};

// Sets the defaults, then, when the program was given exactly one argument,
// applies the parameter file it names. Ends the run with exit code 1 (and its
// message) when the file cannot be opened or holds an unknown key.
// When `reading` is given, what the file held is noted there as it is read,
// so that it holds the lines before a refusal too.
void LoadParameters(TreeParameters& params, int argc, char** argv,
                    ParameterFileReading* reading = nullptr);

}  // namespace sylvaxis
