// The parameter file reader.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "ending/console.h"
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

// Sets the defaults, then applies the parameter file at `path`. A file that
// cannot be opened or holds an unknown key raises a fault (ending/fault.h)
// of the file's own message lines, "I cannot find the ini file NAME" or an
// empty line, "Unknown field in SYLVAXIS.INI" and the key as written, exit
// code 1; one that cannot be read or closed raises the runtime error. A
// caller that catches faults has the file closed. Warnings are console lines.
// When `reading` is given, what the file held is noted there as it is read,
// so that it holds the lines before a refusal too. With `warn` false the
// warnings are left out (a file whose lines were warned of already).
void ReadParameterFile(Console& console, TreeParameters& params, const std::string& path,
                       ParameterFileReading* reading = nullptr, bool warn = true);

// The same for a parameter file given as its bytes, `name` naming it in the
// warnings.
void ReadParameterBytes(Console& console, TreeParameters& params, std::string_view bytes,
                        const std::string& name, ParameterFileReading* reading = nullptr,
                        bool warn = true);

// The run's reading of its command line: the defaults, then, when the
// program was given exactly one argument, the parameter file it names
// (ReadParameterFile); more than one argument is warned of. A fault ends the
// run unless the caller catches it.
void LoadParameters(Console& console, TreeParameters& params, int argc, char** argv,
                    ParameterFileReading* reading = nullptr);

}  // namespace sylvaxis
