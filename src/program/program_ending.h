// How the programs end: the one place that turns a fault into what the user
// sees and the exit code. The core raises every fault as a value
// (ending/fault.h); a program's main catches it and ends here:
//   a runtime error   the report "Runtime error NNN at SSSS:OOOO." on the
//                     standard output, then the explanation on the console
//   a message         "Error: " and the message, or its lines
//   a break           "^C", after the key presses typed ahead are discarded
// each after the user's terminal is given back, and then the exit code.
#pragma once

#include "ending/break_request.h"
#include "ending/console.h"
#include "ending/fault.h"
#include "ending/runtime_error.h"

namespace sylvaxis {

// Ends the program with the fault, as above, a message's lines on the run's
// console. Never returns.
[[noreturn]] void ExitWithFault(Console& console, const Fault& fault);

// Ends the program with `code` after giving the terminal back.
[[noreturn]] void EndProgram(int code);

// Writes the report, then its explanation on the console, and ends the
// program with exit code `code`, on any thread. Safe in a signal handler.
[[noreturn]] void ReportRuntimeError(int code, FaultPlace where, FaultCause cause = {});

// Ends the program as a break does: key presses waiting at the terminal are
// thrown away, the terminal is given back, "^C" and a line end are written
// to the console, and the exit code is 255. Files are left as they are.
// Safe in a signal handler; writes "^C" once even when breaks race it.
[[noreturn]] void EndWithBreak();

// Installs the SIGINT handler that marks the break (ending/break_request.h);
// a second one while the first is pending ends the program at once
// (EndWithBreak), in the handler, as a second Ctrl-C in the preview window
// does.
void InstallBreakHandler(BreakRequest& request);

}  // namespace sylvaxis
