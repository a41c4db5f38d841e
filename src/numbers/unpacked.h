// An extended value's fields as integers, and the few roundings the record
// text computes on them instead of on the value itself: each gives the bits
// the extended type (or the Real48 store) gives, for every value it accepts,
// with no trip through memory between the unit and the integer registers.
#pragma once

#include <cstdint>

#include "numbers/extended.h"
#include "numbers/soft_extended.h"

namespace sylvaxis {

// A normal value: significand (leading bit 63 set) * 2^(exponent - 63), the
// exponent unbiased.
struct Unpacked {
  uint64_t significand;
  int exponent;
};

inline constexpr uint64_t kUnpackedHalf = 1ULL << 63;

// 1 when a kept part ending in `kept`, with `dropped` / 2^64 of one unit
// below it, rounds up to nearest with ties to even. (Arithmetic, not a
// branch: which way a product rounds is as good as random from one number
// to the next.)
constexpr uint64_t RoundsUp(uint64_t dropped, uint64_t kept) {
  return (dropped >> 63) & ((dropped != kUnpackedHalf) | kept);
}

// The product of two normal values, rounded to the 64-bit significand to
// nearest with ties to even: the extended multiplication's own result
// wherever that is normal.
constexpr Unpacked MultiplyUnpacked(Unpacked a, Unpacked b) {
  const soft::Product product = soft::MultiplyFull(a.significand, b.significand);
  uint64_t high = product.high;
  uint64_t low = product.low;
  // The product is in [2^126, 2^128): below 2^127 one more bit moves up
  // (by shifts of 0 or 1, not a branch).
  const int top = static_cast<int>(high >> 63);
  const int shift = 1 - top;
  high = (high << shift) | ((low >> 63) & static_cast<uint64_t>(shift));
  low <<= shift;
  high += RoundsUp(low, high);
  int exponent = a.exponent + b.exponent + top;
  if (high == 0) [[unlikely]] {  // all ones carried out: 2^64
    high = kUnpackedHalf;
    ++exponent;
  }
  return {high, exponent};
}

// StoreReal48's rounding of a normal value whose exponent stays within the
// Real48 range (-128 to 126) after it: the leading bit and 39 below it
// kept, the 41st deciding, ties away from zero.
constexpr Unpacked RoundUnpackedToReal48(Unpacked a) {
  constexpr uint64_t kKeptBits = 0xFFFFFFFFFFULL << 24;
  uint64_t significand = (a.significand & kKeptBits) + (((a.significand >> 23) & 1) << 24);
  int exponent = a.exponent;
  if (significand == 0) [[unlikely]] {  // all 40 ones carried out: 2^40
    significand = kUnpackedHalf;
    ++exponent;
  }
  return {significand, exponent};
}

// The fields of a normal value's Unpacked form, and back.
constexpr Unpacked UnpackedOf(const ExtendedBits& bits) {
  return {bits.significand, bits.exponent - kExtendedBias};
}
constexpr ExtendedBits FieldsOf(bool negative, Unpacked a) {
  return {negative, static_cast<uint16_t>(a.exponent + kExtendedBias), a.significand};
}

// True when the rounded product of a and b is surely at most 2^power in
// magnitude, by their exponent fields alone: a value with field e is below
// 2^(e - 16383 + 1) (denormals and zeros, field 0, below 2^-16382), so the
// exact product is below 2^(ea + eb - 2 x 16383 + 2) and its rounding at
// most that power of two. False for every non-finite operand (field 7FFFh),
// and wherever the fields alone cannot tell.
constexpr bool ProductAtMostPowerOfTwo(const ExtendedBits& a, const ExtendedBits& b, int power) {
  return a.exponent != 0x7FFF && b.exponent != 0x7FFF &&
         a.exponent + b.exponent <= 2 * kExtendedBias + power - 2;
}

}  // namespace sylvaxis
