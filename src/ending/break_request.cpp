#include "ending/break_request.h"

#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "ending/exit_guard.h"
#include "ending/fault.h"
#include "ending/file_errors.h"
#include "ending/runtime_error.h"
#include "ending/write_whole.h"

namespace sylvaxis {

namespace {
volatile std::sig_atomic_t breakRequested = 0;

// A second Ctrl-C while the first is pending ends the run here, inside the
// handler: every step of EndWithBreak is safe there.
extern "C" void OnInterrupt(int) {
  if (breakRequested != 0) EndWithBreak();
  breakRequested = 1;
}
}  // namespace

void InstallBreakHandler() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a key wait blocked in read() wakes up
  sigaction(SIGINT, &action, nullptr);
}

void RequestBreak() {
  breakRequested = 1;
}

bool BreakRequested() {
  return breakRequested != 0;
}

void EndWithBreak() {
  // This may run in a signal handler on a thread that catches faults: a
  // failure here is reported at once, never thrown.
  StopCatchingFaults();
  // No further break may start this again half way; the one that comes
  // first ends the run.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_BLOCK, &interrupt, nullptr);
  // Key presses typed ahead at the terminal would otherwise reach the shell.
  struct termios settings;
  if (tcgetattr(STDIN_FILENO, &settings) == 0) tcflush(STDIN_FILENO, TCIFLUSH);
  RestoreBeforeExit();
  if (const int error = WriteWhole(STDERR_FILENO, kBreakLine, sizeof kBreakLine - 1)) {
    RuntimeError(RuntimeErrorCodeForWrite(error), place::kConsoleWrite);
  }
  _exit(kExitBreak);
}

}  // namespace sylvaxis
