// The extended type on the hardware that has it: long double on x86 with GCC
// or Clang is the x87 80-bit format, computed by the x87 unit with the
// precision and rounding that SetArithmeticMode sets. Included only through
// extended.h.
#pragma once

#include <cstdint>

namespace sylvaxis {

struct Extended {
  long double value = 0.0L;
};

inline constexpr bool kSoftwareExtended = false;

// The x87 layout is little-endian: 8 bytes of significand, then 2 bytes of
// sign and exponent; the rest of the long double's storage is padding.
inline Extended ExtendedFromBits(ExtendedBits bits) {
  unsigned char raw[sizeof(long double)] = {};
  __builtin_memcpy(raw, &bits.significand, 8);
  uint16_t top = static_cast<uint16_t>((bits.negative ? 0x8000 : 0) | (bits.exponent & 0x7FFF));
  __builtin_memcpy(raw + 8, &top, 2);
  Extended v;
  __builtin_memcpy(&v.value, raw, sizeof raw);
  return v;
}

// A double's value, exactly: every double is an extended value. The eight
// bytes are stored and loaded by one instruction each, so the load is
// forwarded from the store; a value assembled as ten bytes from two stores
// (ExtendedFromBits) waits for both to reach the cache first.
inline Extended ExtendedFromDouble(double d) {
  return Extended{static_cast<long double>(d)};
}

// The value is stored by the unit into ten bytes of its own and each field
// read back by one load of its own size, so both loads are forwarded from
// that store (a wider load reaching into the padding would wait for the
// store to reach the cache first).
inline ExtendedBits BitsOf(Extended v) {
  struct {
    uint64_t significand;
    uint16_t top;
  } raw;
  long double x = v.value;
  asm("fstpt %0" : "=m"(raw) : "t"(x) : "st");
  ExtendedBits bits;
  bits.significand = raw.significand;
  bits.negative = (raw.top & 0x8000) != 0;
  bits.exponent = static_cast<uint16_t>(raw.top & 0x7FFF);
  return bits;
}

// The fields of a value in memory, read from its bytes by two loads of
// their own sizes: where the value already is in memory (a stored
// coordinate), no trip through the unit and back.
inline ExtendedBits BitsAt(const Extended& v) {
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(&v.value);
  uint64_t significand;
  uint16_t top;
  __builtin_memcpy(&significand, raw, 8);
  __builtin_memcpy(&top, raw + 8, 2);
  ExtendedBits bits;
  bits.significand = significand;
  bits.negative = (top & 0x8000) != 0;
  bits.exponent = static_cast<uint16_t>(top & 0x7FFF);
  return bits;
}

// Emits the steps that compute v before the steps written after this point.
// Steps of independent chains written interleaved are otherwise emitted one
// whole chain after another, and the unit's scheduler, filled with the
// first chain's waiting steps, no longer sees the others to run beside
// them. Changes nothing in the value.
inline void InProgramOrder(Extended& v) {
  asm volatile("" : "+t"(v.value));
}

namespace raw {

// Rounded once each, never checked.
inline Extended Add(Extended a, Extended b) {
  return Extended{a.value + b.value};
}
inline Extended Subtract(Extended a, Extended b) {
  return Extended{a.value - b.value};
}
inline Extended Multiply(Extended a, Extended b) {
  return Extended{a.value * b.value};
}
inline Extended Divide(Extended a, Extended b) {
  return Extended{a.value / b.value};
}

}  // namespace raw

inline Extended operator-(Extended a) {
  return Extended{-a.value};
}
inline bool operator==(Extended a, Extended b) {
  return a.value == b.value;
}
inline bool operator<(Extended a, Extended b) {
  return a.value < b.value;
}
inline bool operator<=(Extended a, Extended b) {
  return a.value <= b.value;
}
inline bool operator>(Extended a, Extended b) {
  return a.value > b.value;
}
inline bool operator>=(Extended a, Extended b) {
  return a.value >= b.value;
}

inline Extended ExtendedFromInt(int64_t n) {
  return Extended{static_cast<long double>(n)};
}
inline Extended Abs(Extended v) {
  return Extended{__builtin_fabsl(v.value)};
}
inline bool IsZero(Extended v) {
  return v.value == 0.0L;
}
inline bool SignBit(Extended v) {
  return __builtin_signbit(v.value) != 0;
}
inline bool IsFinite(Extended v) {
  return __builtin_isfinite(v.value);
}
inline bool IsNaN(Extended v) {
  return __builtin_isnan(v.value);
}

// The x87 rounds to an integer by its rounding control, which the arithmetic
// mode holds at nearest-even (the library's nearbyint would save and restore
// the whole floating-point environment on every call).
inline Extended RoundToIntegral(Extended v) {
  long double r;
  asm("frndint" : "=t"(r) : "0"(v.value));
  return Extended{r};
}

// The unit's own store rounds by the current mode, which leaves an integral
// value as it is (a C conversion would switch the rounding mode to truncation
// and back around every store).
inline int64_t IntegralToInt64(Extended v) {
  int64_t n;
  long double x = v.value;
  asm("fistpll %0" : "=m"(n) : "t"(x) : "st");
  return n;
}

// The nearest integer, ties to even, of a value below 2^63 in magnitude: the
// unit's store rounds by the arithmetic mode.
inline int64_t RoundToInt64(Extended v) {
  return IntegralToInt64(v);
}

}  // namespace sylvaxis
