#include "platform/keyboard.h"

namespace sylvaxis {

void DiscardWaitingKeys() {}

}  // namespace sylvaxis
