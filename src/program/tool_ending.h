// How the tools beside the grower (sylvaxis-mesh, sylvaxis-forest) end where
// they end as it does: a command line they refuse gives one line with the
// same hint and kExitMessage, and Ctrl-C, once a tool has cleaned up, ends
// it as a break ends sylvaxis.
#pragma once

#include <string>
#include <string_view>

#include "ending/exit_codes.h"

namespace sylvaxis {

// " (<program> --help tells more)": what a tool's line for a command line it
// refuses ends with.
std::string UsageHint(std::string_view program);

// Throws away the key presses waiting at the terminal, writes kBreakLine on
// the console and ends the process with kExitBreak, whatever the write
// gives. Async-signal-safe: a tool's SIGINT handler ends
// with it after removing what it was writing.
[[noreturn]] void EndToolWithBreak();

// Makes Ctrl-C end the process with EndToolWithBreak, for a tool at a moment
// when it has nothing to clean up; a tool that has (a file it writes, trees
// it runs) takes SIGINT itself meanwhile.
void EndToolOnBreak();

}  // namespace sylvaxis
