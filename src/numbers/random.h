// The random stream that decides the shape of the tree: a 32-bit linear
// congruential generator, state := state * 134775813 + 1 (mod 2^32).
#pragma once

#include <cstdint>

namespace sylvaxis {

// The stream's state; 0 at start, set once from the `random` parameter.
extern uint32_t RandomSeed;

// Advances the state once (also for n = 0 or 1), then returns
// floor(state * n / 2^32): a value from 0 to n - 1, and 0 for n = 0.
inline uint16_t RandomBelow(uint16_t n) {
  RandomSeed = RandomSeed * 134775813u + 1u;
  return static_cast<uint16_t>((static_cast<uint64_t>(RandomSeed) * n) >> 32);
}

}  // namespace sylvaxis
