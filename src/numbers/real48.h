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
  // 1. Zero, and every magnitude below 2^-128, stores as zero; no rounding
  //    is tried first.
  if (IsZero(v)) return Real48{};
  if (!IsFinite(v)) [[unlikely]]
    StoreReal48Overflow();
  const ExtendedBits bits = BitsOf(v);
  // Denormals too: their exponent field is 0.
  if (bits.exponent < kExtendedBias - 128) return Real48{};
  // 2. The binary exponent, 2^exponent <= |v|; past 2^126 nothing is stored.
  const int exponent = bits.exponent - kExtendedBias;
  if (exponent > 126) [[unlikely]]
    StoreReal48Overflow();
  // 3. The result is formed as a double, which holds every Real48 exactly:
  //    40 significant bits are fewer than its 53, and 2^-128 .. 2^127 lie
  //    inside its range. The fraction's top 52 bits go below the double's
  //    implicit leading 1; of them the top 39 are kept, and the 40th (the
  //    41st bit of the significand) decides: adding it at its own place and
  //    dropping it rounds ties away from zero, the 23 bits below playing no
  //    part. A carry out of the fraction runs into the exponent field, which
  //    is then the next power of two, as it should be.
  constexpr int kDoubleBias = 1023;
  constexpr uint64_t kDecidingBit = 1ULL << 12;
  constexpr uint64_t kDropped = (1ULL << 13) - 1;
  uint64_t stored = (static_cast<uint64_t>(bits.negative) << 63) |
                    (static_cast<uint64_t>(exponent + kDoubleBias) << 52) |
                    ((bits.significand << 1) >> 12);
  stored = (stored + kDecidingBit) & ~kDropped;
  // 4. A carry from 2^126 reaches 2^127, beyond the largest Real48.
  if (((stored >> 52) & 0x7FF) > 126 + kDoubleBias) [[unlikely]]
    StoreReal48Overflow();
  // 5. Into the extended value the six bytes stand for: the double's eight
  //    bytes load as one (ExtendedFromDouble), forwarded from their store,
  //    where fields assembled as ten bytes would wait for the cache.
  return Real48{ExtendedFromDouble(__builtin_bit_cast(double, stored))};
}

// The six bytes in storage order, and back (byte 0 = 0 loads as +0).
std::array<uint8_t, 6> Real48Bytes(Real48 r);
Real48 Real48FromBytes(const std::array<uint8_t, 6>& bytes);

}  // namespace sylvaxis
