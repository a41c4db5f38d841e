// Real48: the six-byte real in which every real value of Sylvaxis is stored.
//   byte 0      exponent e, bias 129; e = 0 means zero
//   bytes 1-5   39-bit fraction below an implicit leading 1, least
//               significant byte first; bit 7 of byte 5 is the sign
// Value (-1)^sign * (1 + f / 2^39) * 2^(e - 129); range 2^-128 to
// (2 - 2^-39) * 2^126; one zero, no infinities, NaNs or denormals.
//
// The program keeps a Real48 as the extended value it stands for (every
// Real48 is exactly an extended value), so loading is free; the six bytes
// exist only for inspection. StoreReal48 is the only way to make one.
#pragma once

#include <array>
#include <cstdint>

#include "numbers/extended.h"

namespace sylvaxis {

struct Real48 {
  Extended value;  // always a member of the Real48 value set; never -0
};

// Widens exactly.
inline Extended LoadReal48(Real48 r) {
  return r.value;
}

// Rounds to the 40-bit significand, ties away from zero, applied to the
// extended value itself (so a computed value is rounded twice). Magnitudes
// below 2^-128 become zero, either sign; 2^127 or more after rounding ends
// the run with runtime error 205.
[[noreturn]] void StoreReal48Overflow();
inline Real48 StoreReal48(Extended v) {
  constexpr int kReal48Bias = 129;
  constexpr uint64_t kKeptBits = 0xFFFFFFFFFFULL << 24;  // leading 1 and 39 fraction bits
  // 1. Zero, and every magnitude below 2^-128, stores as zero; no rounding
  //    is tried first.
  if (IsZero(v)) return Real48{};
  if (!IsFinite(v)) [[unlikely]]
    StoreReal48Overflow();
  ExtendedBits bits = BitsOf(v);
  int exponent = BinaryExponent(v);
  if (exponent < -128) return Real48{};
  // 2. The Real48 exponent.
  int e = exponent + kReal48Bias;
  if (e > 255) [[unlikely]]
    StoreReal48Overflow();
  // 3. Keep the top 40 bits; the 41st decides, the 23 below it play no part.
  uint64_t significand = bits.significand & kKeptBits;
  if (bits.significand & (1ULL << 23)) {
    significand += 1ULL << 24;
    // 4. A carry out of the 40 bits: the significand becomes 1.0.
    if (significand == 0) {
      significand = 1ULL << 63;
      if (++e > 255) [[unlikely]]
        StoreReal48Overflow();
    }
  }
  // 5. Reassemble as the extended value the six bytes stand for.
  return Real48{ExtendedFromBits(
      {bits.negative, static_cast<uint16_t>(e - kReal48Bias + kExtendedBias), significand})};
}

// The six bytes in storage order, and back (byte 0 = 0 loads as +0).
std::array<uint8_t, 6> Real48Bytes(Real48 r);
Real48 Real48FromBytes(const std::array<uint8_t, 6>& bytes);

}  // namespace sylvaxis
