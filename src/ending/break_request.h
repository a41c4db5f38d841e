// The break request: Ctrl-C (SIGINT), a Ctrl-C key, the preview window's
// close or a library's caller cancelling only marks a break; the next key
// wait or console write acts on it (ActOnBreak raises the break fault).
// Nothing is written while the tree grows, so a break then waits for the
// final key wait; a second break, while the first still waits to be acted
// on, ends a program at once (its SIGINT handler, src/program), so that a
// tree too large to ever finish can always be stopped.
#pragma once

#include <atomic>

namespace sylvaxis {

// One run's break, which the run polls and its caller (or a signal handler)
// marks.
struct BreakRequest {
  std::atomic<int> requested{0};  // lock-free: a signal handler may set it
  // How a second break ends the process at once, safe in a signal handler;
  // null where nothing may end it (a library's run).
  std::atomic<void (*)()> endAtOnce{nullptr};
};
static_assert(std::atomic<int>::is_always_lock_free);

// Marks a break. Marking it again changes nothing: one close of the window
// can ask twice.
inline void RequestBreak(BreakRequest& request) {
  request.requested = 1;
}

inline bool BreakRequested(const BreakRequest& request) {
  return request.requested != 0;
}

// A second Ctrl-C (a signal's, or the preview window's): ends the process at
// once where the run's owner said how, otherwise marks the break.
inline void RequestBreakAgain(BreakRequest& request) {
  if (request.requested != 0) {
    if (void (*endAtOnce)() = request.endAtOnce.load()) endAtOnce();
  }
  RequestBreak(request);
}

}  // namespace sylvaxis
