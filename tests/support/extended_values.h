// Extended values as the numbers' tests build them: exact ratios and powers
// of two, the ends of the range, and the fields of the C library's long
// double, which the tests compare against.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "numbers/extended.h"
#include "numbers/real48.h"

namespace sylvaxis::testing {

inline Extended Ratio(int64_t a, int64_t b) {
  return ExtendedFromInt(a) / ExtendedFromInt(b);
}
inline Extended PowerOfTwo(int e) {
  return ExtendedFromBits({false, static_cast<uint16_t>(e + kExtendedBias), 1ULL << 63});
}

// The fields of an x87 long double, read from its storage: the tests compare
// against the C library's long double functions, which work in that format
// on x86 whichever implementation of the extended type is built.
inline ExtendedBits LongDoubleBits(long double x) {
  unsigned char raw[sizeof(long double)];
  std::memcpy(raw, &x, sizeof raw);
  ExtendedBits bits;
  uint16_t top;
  std::memcpy(&bits.significand, raw, 8);
  std::memcpy(&top, raw + 8, 2);
  bits.negative = (top & 0x8000) != 0;
  bits.exponent = static_cast<uint16_t>(top & 0x7FFF);
  return bits;
}
inline Extended FromLongDouble(long double x) {
  return ExtendedFromBits(LongDoubleBits(x));
}

inline bool SameBits(ExtendedBits a, ExtendedBits b) {
  return a.negative == b.negative && a.exponent == b.exponent && a.significand == b.significand;
}

inline const Extended kLargest = ExtendedFromBits({false, 0x7FFE, ~0ULL});
inline const Extended kInfinity = ExtendedFromBits({false, 0x7FFF, 1ULL << 63});
inline const Extended kNaN = ExtendedFromBits({false, 0x7FFF, 3ULL << 62});

// A six-byte real by its bytes, as it stands in memory.
using Bytes = std::array<uint8_t, 6>;
inline Real48 FromBytes(Bytes b) {
  return Real48FromBytes(b);
}

}  // namespace sylvaxis::testing
