/*
 * Keeps up to eight restore callbacks in atomic slots, which registering, removing and running
 * share without a lock.
 */
#include "ending/exit_guard.h"

#include <atomic>

namespace sylvaxis {

namespace {
constexpr int kMaxRestores = 8;
std::atomic<void (*)()> restores[kMaxRestores];
}  // namespace

void RegisterExitRestore(void (*restore)()) {
  for (auto& slot : restores) {
    // Set afresh for each slot, since a failed exchange overwrites it with what the slot held.
    void (*expected)() = nullptr;
    if (slot.compare_exchange_strong(expected, restore)) return;
  }
}

void UnregisterExitRestore(void (*restore)()) {
  // Goes through every slot, so a callback registered twice is removed twice.
  for (auto& slot : restores) {
    void (*expected)() = restore;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

void RestoreBeforeExit() {
  for (int i = kMaxRestores - 1; i >= 0; --i) {
    if (auto restore = restores[i].load()) restore();
  }
}

}  // namespace sylvaxis
