// The exit codes that sylvaxis and the tools beside it (sylvaxis-mesh,
// sylvaxis-forest) share, for the ends they share; the runtime error
// report's codes are sylvaxis's alone (runtime_error.h). The README's
// messages page (docs/messages.md) tables them for all three programs.
#pragma once

namespace sylvaxis {

enum ExitCode : int {
  kExitComplete = 0,
  kExitMessage = 1,  // after a message of the system's own, a refused command line included
  kExitBreak = 255,  // Ctrl-C
};

// What a run stopped by Ctrl-C writes on the console last, before it ends
// with kExitBreak.
inline constexpr char kBreakLine[] = "^C\n";

}  // namespace sylvaxis
