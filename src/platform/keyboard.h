// Key presses for the two waits of a run.
#pragma once

namespace sylvaxis {

// Throws away every key press that is waiting.
void DiscardWaitingKeys();

}  // namespace sylvaxis
