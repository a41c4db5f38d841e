// Gives the user's terminal back when the run ends early (a report, a
// message, a break, a signal). Whatever takes over the terminal registers how
// to undo it; the ways out of the run call RestoreBeforeExit first.
#pragma once

namespace sylvaxis {

// `restore` must be safe to call from a signal handler and more than once.
void RegisterExitRestore(void (*restore)());
void UnregisterExitRestore(void (*restore)());

// Runs every registered restore, newest first.
void RestoreBeforeExit();

}  // namespace sylvaxis
