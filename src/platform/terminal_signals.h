// A run that is ended by SIGTERM or SIGHUP still gives the user's terminal
// back (RestoreBeforeExit) before it dies of the signal.
#pragma once

namespace sylvaxis {

// Installs the handlers once; later calls do nothing.
void GiveBackTerminalOnSignals();

}  // namespace sylvaxis
