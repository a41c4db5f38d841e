#include "platform/break_request.h"

#include <csignal>

namespace sylvaxis {

namespace {
volatile std::sig_atomic_t breakRequested = 0;

extern "C" void OnInterrupt(int) { breakRequested = 1; }
}  // namespace

void InstallBreakHandler() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a key wait blocked in read() wakes up
  sigaction(SIGINT, &action, nullptr);
}

void RequestBreak() { breakRequested = 1; }

bool BreakRequested() { return breakRequested != 0; }

}  // namespace sylvaxis
