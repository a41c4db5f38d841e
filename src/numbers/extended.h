// The one value type through which every real calculation of Sylvaxis runs:
// the 80-bit extended format (sign, 15-bit exponent with bias 16383, 64-bit
// significand with an explicit leading bit), rounding to nearest with ties to
// even at full 64-bit precision.
//
// Two implementations give the same results, bit for bit, faults included:
// the x87 unit's own (extended_x87.h), where long double is that format, and
// a software one (extended_software.h) elsewhere; CMake chooses. Everything
// else is built here on the few primitives each provides, so nothing outside
// these headers and extended.cpp depends on which one is in use.
//
// Faults are detected by explicit checks, never by traps or signals:
//   a / 0 with a != 0        -> runtime error 200
//   0 / 0                    -> runtime error 207
//   a result beyond range    -> runtime error 205
// Underflow and inexact results are silent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "numbers/extended_bits.h"

// The implementation: struct Extended, ExtendedFromBits and BitsOf (exact
// conversions between a value and its fields; BitsAt the same for a value
// in memory), ExtendedFromDouble (exact),
// raw::Add, raw::Subtract, raw::Multiply and raw::Divide (rounded once, never
// checked), unary minus, the exact comparisons (-0 equals +0),
// ExtendedFromInt (exact), Abs, IsZero, SignBit (true for -0 too), IsFinite,
// IsNaN, RoundToIntegral (nearest, ties to even, never faults),
// IntegralToInt64 (an integral value below 2^63 in magnitude).
#if SYLVAXIS_SOFTWARE_EXTENDED
#include "numbers/extended_software.h"
#else
#include "numbers/extended_x87.h"
#endif

namespace sylvaxis {

// How this build computes the extended format, as --version says it.
inline constexpr const char* kExtendedArithmetic =
#if SYLVAXIS_SOFTWARE_EXTENDED
    "computed in software on 64-bit integers, bit for bit as the x87 unit does";
#else
    "the CPU's own x87 80-bit format";
#endif

// Sets rounding to nearest-even and the full 64-bit precision of the x87 unit.
// Called once at start-up, before the first calculation; never changed after.
void SetArithmeticMode();

// A table of constants, converted once. (Building a value from its fields
// goes through memory in pieces that the unit cannot forward to a load of
// the whole value, so constants are converted at start-up, not per use.)
template <size_t N>
std::array<Extended, N> ExtendedTable(const ExtendedBits (&bits)[N]) {
  std::array<Extended, N> table;
  for (size_t i = 0; i < N; ++i) table[i] = ExtendedFromBits(bits[i]);
  return table;
}

// Ends the run with the report for an arithmetic fault (kept out of line so
// the checks below cost one predictable branch each).
[[noreturn]] void ExtendedFault(int code, int operation);

// Checked arithmetic, one rounding each (faults as in the header comment).
// The operands of the run are always finite, so a non-finite result can only
// be an overflow. Always inline: in the WebAssembly engine a call that may
// end in a fault, from a function that catches one, goes out through
// JavaScript and back.
[[gnu::always_inline]] inline Extended operator+(Extended a, Extended b) {
  Extended r = raw::Add(a, b);
  if (!IsFinite(r)) [[unlikely]]
    ExtendedFault(205, 0);
  return r;
}
[[gnu::always_inline]] inline Extended operator-(Extended a, Extended b) {
  Extended r = raw::Subtract(a, b);
  if (!IsFinite(r)) [[unlikely]]
    ExtendedFault(205, 1);
  return r;
}
[[gnu::always_inline]] inline Extended operator*(Extended a, Extended b) {
  Extended r = raw::Multiply(a, b);
  if (!IsFinite(r)) [[unlikely]]
    ExtendedFault(205, 2);
  return r;
}
[[gnu::always_inline]] inline Extended operator/(Extended a, Extended b) {
  if (IsZero(b)) [[unlikely]]
    ExtendedFault(IsZero(a) ? 207 : 200, 3);
  Extended r = raw::Divide(a, b);
  if (!IsFinite(r)) [[unlikely]]
    ExtendedFault(205, 3);
  return r;
}

// Unbiased binary exponent E of a finite non-zero value: 2^E <= |v| < 2^(E+1).
// Denormals are measured by their leading bit.
inline int BinaryExponent(Extended v) {
  ExtendedBits bits = BitsOf(v);
  if (bits.exponent != 0) return bits.exponent - kExtendedBias;
  // A denormal: exponent field 0 stands for 2^-16382, the leading bit lower.
  return -16382 - __builtin_clzll(bits.significand);
}

// Nearest 32-bit signed integer, ties to even; outside -2^31 .. 2^31 - 1 (or
// for a NaN) the run ends with runtime error 207.
[[noreturn]] void RoundToIntFault();
inline int32_t RoundToInt(Extended v) {
  Extended r = RoundToIntegral(v);
  if (!(r >= ExtendedFromInt(INT32_MIN) && r <= ExtendedFromInt(INT32_MAX))) [[unlikely]] {
    RoundToIntFault();
  }
  return static_cast<int32_t>(IntegralToInt64(r));
}

// Sine and cosine of x in radians, both at once from one reduction, to the
// last bits of the significand. The sine of +-0 is its argument and the
// cosine exactly 1; both work from |x|, so the sine of -x is exactly minus
// the sine of x and the cosine of -x exactly the cosine of x.
struct SineAndCosine {
  Extended sin;
  Extended cos;
};
SineAndCosine SinCos(Extended x);

// The sines and cosines of two angles at once: exactly SinCos(a) and
// SinCos(b), computed side by side.
struct TwoSinesAndCosines {
  SineAndCosine a;
  SineAndCosine b;
};
TwoSinesAndCosines SinCos(Extended a, Extended b);

}  // namespace sylvaxis
