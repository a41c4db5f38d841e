// The raw fields of an extended value, shared by both implementations of the
// type (extended.h) and by the software one's arithmetic on its own
// (soft_extended.h).
#pragma once

#include <cstdint>

namespace sylvaxis {

struct ExtendedBits {
  bool negative = false;
  uint16_t exponent = 0;     // biased by 16383; 0 for zero and denormals
  uint64_t significand = 0;  // explicit leading bit at bit 63
};

inline constexpr int kExtendedBias = 16383;

}  // namespace sylvaxis
