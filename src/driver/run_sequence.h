// The run from the banner to the exit code: the program's only control flow
// at the top.
#pragma once

namespace sylvaxis {

inline constexpr const char* kProgramTitle = "Sylvaxis V1.0";
inline constexpr const char* kCredit = "(c) 2026 the Sylvaxis authors";
inline constexpr const char* kContact = "Home and contact: the Sylvaxis repository, README.md";
inline constexpr const char* kPurpose = "Creates 3d fractal trees in Povray 2.0 format";

// Runs the whole sequence with the program's command-line words and returns
// the exit code of a complete run; every other end of the run exits itself.
int RunSequence(int argc, char** argv);

}  // namespace sylvaxis
