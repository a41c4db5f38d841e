// The console: the system's own dialogue, one whole line per call. A
// program's goes to standard error, each line ended by "\n"; a library's
// caller takes the lines itself.
#pragma once

#include <functional>
#include <string_view>

#include "ending/break_request.h"

namespace sylvaxis {

// One run's console, and the break its lines poll.
struct Console {
  // Takes each line, without its "\n"; empty: standard error, as a program
  // writes it.
  std::function<void(std::string_view line)> sink;
  BreakRequest breakRequest;
};

// Writes one line. A pending break request is acted on first; a failed write
// raises the runtime error. On standard error, where it is a terminal, each
// control character shows as "?" (ending/console_text.h); elsewhere the line
// is written as it is.
void ConsoleLine(Console& console, std::string_view text);

// Writes one line of the run's own about a pending break without acting on
// it. A line of the run's own changes no exit code: a failed write is let be.
void NoticeLine(Console& console, std::string_view text);

// Raises the message fault: "Error: " and the message as one line, exit code
// 1 where a program ends with it.
[[noreturn]] void FailWith(std::string_view message);

// Raises the message fault of the line as it stands (the parameter file's
// own messages, which have no prefix).
[[noreturn]] void FailWithLine(std::string_view text);

// Acts on a break request: raises the break fault. A program then discards
// the waiting key presses, gives the terminal back, writes "^C" and a line
// end and ends with 255.
[[noreturn]] void ActOnBreak();

// Raises the break fault when one is pending.
inline void ActOnPendingBreak(const Console& console) {
  if (BreakRequested(console.breakRequest)) ActOnBreak();
}

}  // namespace sylvaxis
