// The break request: Ctrl-C (SIGINT) only marks a break; the next key wait or
// console write acts on it.
#pragma once

namespace sylvaxis {

// Installs the SIGINT handler that marks the break.
void InstallBreakHandler();

// Marks a break (also used when a Ctrl-C byte arrives as a key).
void RequestBreak();

bool BreakRequested();

}  // namespace sylvaxis
