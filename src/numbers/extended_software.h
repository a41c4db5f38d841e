// The extended type in software, for CPUs without the x87 unit (and for the
// WebAssembly engine): the unit's format and roundings computed on 64-bit
// integers (soft_extended.h), denormals and faults included, so that every
// result is the unit's bit for bit. Included only through extended.h.
#pragma once

#include <cstdint>

#include "numbers/soft_extended.h"

namespace sylvaxis {

struct Extended {
  soft::SoftExtended value;
};

inline constexpr bool kSoftwareExtended = true;

// The fields are the value's own: nothing to convert either way.
constexpr Extended ExtendedFromBits(ExtendedBits bits) {
  return Extended{soft::FromBits(bits)};
}
constexpr ExtendedBits BitsOf(Extended v) {
  return soft::ToBits(v.value);
}
constexpr ExtendedBits BitsAt(const Extended& v) {
  return soft::ToBits(v.value);
}

// A double's value, exactly: every double is an extended value.
constexpr Extended ExtendedFromDouble(double d) {
  return Extended{soft::FromDouble(d)};
}

// Only the x87 unit's chains need their steps kept in the order written.
inline void InProgramOrder(Extended&) {}

namespace raw {

// Rounded once each, never checked.
[[gnu::always_inline]] constexpr Extended Add(Extended a, Extended b) {
  return Extended{soft::Add(a.value, b.value)};
}
[[gnu::always_inline]] constexpr Extended Subtract(Extended a, Extended b) {
  return Extended{soft::Subtract(a.value, b.value)};
}
[[gnu::always_inline]] constexpr Extended Multiply(Extended a, Extended b) {
  return Extended{soft::Multiply(a.value, b.value)};
}
[[gnu::always_inline]] inline Extended Divide(Extended a, Extended b) {
  return Extended{soft::Divide(a.value, b.value)};
}

}  // namespace raw

constexpr Extended operator-(Extended a) {
  return Extended{soft::Negate(a.value)};
}
constexpr bool operator==(Extended a, Extended b) {
  return soft::Equal(a.value, b.value);
}
constexpr bool operator<(Extended a, Extended b) {
  return soft::Less(a.value, b.value);
}
constexpr bool operator<=(Extended a, Extended b) {
  return soft::LessOrEqual(a.value, b.value);
}
constexpr bool operator>(Extended a, Extended b) {
  return soft::Less(b.value, a.value);
}
constexpr bool operator>=(Extended a, Extended b) {
  return soft::LessOrEqual(b.value, a.value);
}

constexpr Extended ExtendedFromInt(int64_t n) {
  return Extended{soft::FromInt(n)};
}
constexpr Extended Abs(Extended v) {
  return Extended{soft::Abs(v.value)};
}
constexpr bool IsZero(Extended v) {
  return soft::IsZero(v.value);
}
constexpr bool SignBit(Extended v) {
  return soft::Negative(v.value);
}
constexpr bool IsFinite(Extended v) {
  return soft::IsFinite(v.value);
}
constexpr bool IsNaN(Extended v) {
  return soft::IsNaN(v.value);
}

// Nearest integral value, ties to even, as the unit's frndint.
constexpr Extended RoundToIntegral(Extended v) {
  return Extended{soft::RoundToIntegral(v.value)};
}

// The unit's store to an integer, which rounds by the arithmetic mode and
// leaves an integral value as it is.
constexpr int64_t IntegralToInt64(Extended v) {
  return soft::IntegralToInt64(v.value);
}

// The nearest integer, ties to even, of a value below 2^63 in magnitude.
constexpr int64_t RoundToInt64(Extended v) {
  return soft::ToInt64(v.value);
}

}  // namespace sylvaxis
