#include "ending/break_request.h"

#include <atomic>

namespace sylvaxis {

namespace {
// Lock-free, so that a signal handler may set and read it.
std::atomic<int> breakRequested{0};
std::atomic<void (*)()> endAtOnceHook{nullptr};
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace

void RequestBreak() {
  breakRequested = 1;
}

bool BreakRequested() {
  return breakRequested != 0;
}

void RequestBreakAgain() {
  if (breakRequested != 0) {
    if (void (*endAtOnce)() = endAtOnceHook.load()) endAtOnce();
  }
  RequestBreak();
}

void EndBreaksAtOnceWith(void (*endAtOnce)()) {
  endAtOnceHook = endAtOnce;
}

}  // namespace sylvaxis
