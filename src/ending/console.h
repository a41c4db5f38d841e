// The console: the system's own dialogue, on standard error, one whole line
// per call, each ended by "\n".
#pragma once

#include <string_view>

namespace sylvaxis {

// Writes one line. A pending break request is acted on first; a failed write
// ends the run with the runtime error report. On a terminal each control
// character shows as "?" (ending/console_text.h); elsewhere the line is
// written as it is.
void ConsoleLine(std::string_view text);

// Writes one line of the run's own about a pending break without acting on
// it. A line of the run's own changes no exit code: a failed write is let be.
void NoticeLine(std::string_view text);

// Writes "Error: " and the message as one line and ends the run with exit
// code 1.
[[noreturn]] void FailWith(std::string_view message);

// Writes the line and ends the run with exit code 1 (the parameter file's own
// messages, which have no prefix).
[[noreturn]] void FailWithLine(std::string_view text);

// Acts on a break request: waiting key presses are discarded, the terminal is
// given back, "^C" and a line end are written, and the run ends with 255.
[[noreturn]] void ActOnBreak();

// Ends the run with `code` after giving the terminal back.
[[noreturn]] void EndRun(int code);

}  // namespace sylvaxis
