#include "numbers/random.h"

namespace sylvaxis {

namespace {

// The decisions' thread writes the state at every draw while the other
// threads of the grower read the constants the linker may place beside it:
// on a cache line of its own, those reads never wait for these writes.
struct alignas(64) StateLine {
  uint32_t state = 0;
};
StateLine stateLine;

}  // namespace

uint32_t& RandomSeed = stateLine.state;

}  // namespace sylvaxis
