// The random stream that decides the shape of the tree: a 32-bit linear
// congruential generator, state := state * 134775813 + 1 (mod 2^32).
#pragma once

#include <cstdint>

namespace sylvaxis {

inline constexpr uint32_t kRandomMultiplier = 134775813u;
inline constexpr uint32_t kRandomIncrement = 1u;

// The draw floor(state * n / 2^32) that RandomBelow(n) returns once the
// stream has reached `state`.
inline uint16_t DrawAt(uint32_t state, uint16_t n) {
  return static_cast<uint16_t>((static_cast<uint64_t>(state) * n) >> 32);
}

// Advances the stream's state (a run's RandomSeed, growth/run_context.h:
// 0 at start, set once from the `random` parameter) once, also for n = 0 or
// 1, then returns floor(state * n / 2^32): a value from 0 to n - 1, and 0
// for n = 0.
inline uint16_t RandomBelow(uint32_t& state, uint16_t n) {
  state = state * kRandomMultiplier + kRandomIncrement;
  return DrawAt(state, n);
}

// The stream `steps` steps on from any state s is s * multiplier +
// increment (mod 2^32), so several states ahead can be made at once, each
// from the same state, instead of one after the other.
struct RandomJump {
  uint32_t multiplier;
  uint32_t increment;
  uint32_t From(uint32_t state) const { return state * multiplier + increment; }
};
constexpr RandomJump RandomJumpOf(int steps) {
  RandomJump jump{1u, 0u};
  for (int i = 0; i < steps; ++i) {
    jump = {jump.multiplier * kRandomMultiplier,
            jump.increment * kRandomMultiplier + kRandomIncrement};
  }
  return jump;
}

}  // namespace sylvaxis
