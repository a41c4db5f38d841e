#include "numbers/random.h"

namespace sylvaxis {

uint32_t RandomSeed = 0;

}  // namespace sylvaxis
