#include "platform/terminal_signals.h"

#include <csignal>
#include <initializer_list>

#include "ending/exit_guard.h"

namespace sylvaxis {

namespace {

extern "C" void OnEndingSignal(int signalNumber) {
  RestoreBeforeExit();
  // Die of the signal itself, so whoever waits for the run sees why it ended;
  // the signal is held back until this handler returns.
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

bool installed = false;

}  // namespace

void GiveBackTerminalOnSignals() {
  if (installed) return;
  installed = true;
  struct sigaction action = {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}

}  // namespace sylvaxis
