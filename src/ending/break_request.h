// The break request: Ctrl-C (SIGINT) only marks a break; the next key wait or
// console write acts on it. Nothing is written while the tree grows, so a
// break then waits for the final key wait; a second break, while the first
// still waits to be acted on, ends the run at once in the same way (in the
// signal handler), so that a tree too large to ever finish can always be
// stopped.
#pragma once

namespace sylvaxis {

// Installs the SIGINT handler that marks the break.
void InstallBreakHandler();

// Marks a break (a Ctrl-C byte read as a key, or the preview window asking
// for one). Marking it again changes nothing: one close of the window can
// ask twice. Only a second Ctrl-C (SIGINT) ends the run at once.
void RequestBreak();

bool BreakRequested();

// Ends the run as a break does: key presses waiting at the terminal are
// thrown away, the terminal is given back, "^C" and a line end are written
// to the console, and the exit code is 255. Files are left as they are.
// Safe in a signal handler; writes "^C" once even when breaks race it.
[[noreturn]] void EndWithBreak();

}  // namespace sylvaxis
