// The one value type through which every real calculation of Sylvaxis runs:
// the 80-bit extended format (sign, 15-bit exponent with bias 16383, 64-bit
// significand with an explicit leading bit), rounding to nearest with ties to
// even at full 64-bit precision.
//
// On x86 with GCC or Clang, long double is exactly that format, computed by
// the x87 unit; the build refuses any other toolchain (see CMakeLists.txt).
// Nothing outside this header and extended.cpp touches long double directly,
// so another implementation of the format can take its place here alone.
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

namespace sylvaxis {

struct Extended {
  long double value = 0.0L;
};

// The raw fields of an extended value.
struct ExtendedBits {
  bool negative = false;
  uint16_t exponent = 0;     // biased by 16383; 0 for zero and denormals
  uint64_t significand = 0;  // explicit leading bit at bit 63
};

inline constexpr int kExtendedBias = 16383;

// Sets rounding to nearest-even and the full 64-bit precision of the x87 unit.
// Called once at start-up, before the first calculation; never changed after.
void SetArithmeticMode();

// Exact conversions. The x87 layout is little-endian: 8 bytes of
// significand, then 2 bytes of sign and exponent; the rest of the long
// double's storage is padding.
inline Extended ExtendedFromInt(int64_t n) { return Extended{static_cast<long double>(n)}; }

inline Extended ExtendedFromBits(ExtendedBits bits) {
  unsigned char raw[sizeof(long double)] = {};
  __builtin_memcpy(raw, &bits.significand, 8);
  uint16_t top = static_cast<uint16_t>((bits.negative ? 0x8000 : 0) | (bits.exponent & 0x7FFF));
  __builtin_memcpy(raw + 8, &top, 2);
  Extended v;
  __builtin_memcpy(&v.value, raw, sizeof raw);
  return v;
}

// A table of constants, converted once. (Building a value from its fields
// goes through memory in pieces that the unit cannot forward to a load of
// the whole value, so constants are converted at start-up, not per use.)
template <size_t N>
std::array<Extended, N> ExtendedTable(const ExtendedBits (&bits)[N]) {
  std::array<Extended, N> table;
  for (size_t i = 0; i < N; ++i) table[i] = ExtendedFromBits(bits[i]);
  return table;
}

inline ExtendedBits BitsOf(Extended v) {
  unsigned char raw[sizeof(long double)];
  __builtin_memcpy(raw, &v.value, sizeof raw);
  ExtendedBits bits;
  uint16_t top;
  __builtin_memcpy(&bits.significand, raw, 8);
  __builtin_memcpy(&top, raw + 8, 2);
  bits.negative = (top & 0x8000) != 0;
  bits.exponent = static_cast<uint16_t>(top & 0x7FFF);
  return bits;
}

// Ends the run with the report for an arithmetic fault (kept out of line so
// the checks below cost one predictable branch each).
[[noreturn]] void ExtendedFault(int code, int operation);

inline bool IsFinite(Extended v) { return __builtin_isfinite(v.value); }

// Checked arithmetic, one rounding each (faults as in the header comment).
// The operands of the run are always finite, so a non-finite result can only
// be an overflow.
inline Extended operator+(Extended a, Extended b) {
  Extended r{a.value + b.value};
  if (!IsFinite(r)) [[unlikely]] ExtendedFault(205, 0);
  return r;
}
inline Extended operator-(Extended a, Extended b) {
  Extended r{a.value - b.value};
  if (!IsFinite(r)) [[unlikely]] ExtendedFault(205, 1);
  return r;
}
inline Extended operator*(Extended a, Extended b) {
  Extended r{a.value * b.value};
  if (!IsFinite(r)) [[unlikely]] ExtendedFault(205, 2);
  return r;
}
inline Extended operator/(Extended a, Extended b) {
  if (b.value == 0.0L) [[unlikely]] ExtendedFault(a.value == 0.0L ? 207 : 200, 3);
  Extended r{a.value / b.value};
  if (!IsFinite(r)) [[unlikely]] ExtendedFault(205, 3);
  return r;
}
inline Extended operator-(Extended a) { return Extended{-a.value}; }

// Comparisons are exact; -0 equals +0.
inline bool operator==(Extended a, Extended b) { return a.value == b.value; }
inline bool operator<(Extended a, Extended b) { return a.value < b.value; }
inline bool operator<=(Extended a, Extended b) { return a.value <= b.value; }
inline bool operator>(Extended a, Extended b) { return a.value > b.value; }
inline bool operator>=(Extended a, Extended b) { return a.value >= b.value; }

inline Extended Abs(Extended v) { return Extended{__builtin_fabsl(v.value)}; }
inline bool IsZero(Extended v) { return v.value == 0.0L; }
inline bool SignBit(Extended v) { return __builtin_signbit(v.value) != 0; }  // -0 too
inline bool IsNaN(Extended v) { return __builtin_isnan(v.value); }

// Unbiased binary exponent E of a finite non-zero value: 2^E <= |v| < 2^(E+1).
// Denormals are measured by their leading bit.
inline int BinaryExponent(Extended v) {
  ExtendedBits bits = BitsOf(v);
  if (bits.exponent != 0) return bits.exponent - kExtendedBias;
  // A denormal: exponent field 0 stands for 2^-16382, the leading bit lower.
  return -16382 - __builtin_clzll(bits.significand);
}

// Nearest integral value, ties to even, as an extended value; never faults.
// The x87 rounds to an integer by its rounding control, which the arithmetic
// mode holds at nearest-even (the library's nearbyint would save and restore
// the whole floating-point environment on every call).
inline Extended RoundToIntegral(Extended v) {
  long double r;
  asm("frndint" : "=t"(r) : "0"(v.value));
  return Extended{r};
}

// An integral value below 2^63 in magnitude as an integer; never faults.
// The unit's own store rounds by the current mode, which leaves an integral
// value as it is (a C conversion would switch the rounding mode to truncation
// and back around every store).
inline int64_t IntegralToInt64(Extended v) {
  int64_t n;
  long double x = v.value;
  asm("fistpll %0" : "=m"(n) : "t"(x) : "st");
  return n;
}

// Nearest 32-bit signed integer, ties to even; outside -2^31 .. 2^31 - 1 (or
// for a NaN) the run ends with runtime error 207.
[[noreturn]] void RoundToIntFault();
inline int32_t RoundToInt(Extended v) {
  long double r = RoundToIntegral(v).value;
  if (!(r >= -2147483648.0L && r <= 2147483647.0L)) [[unlikely]] RoundToIntFault();
  return static_cast<int32_t>(IntegralToInt64(Extended{r}));
}

// Sine and cosine of x in radians, to the last bits of the significand.
// Sin(+-0) is its argument and Cos(+-0) is exactly 1; both work from |x|, so
// Sin(-x) = -Sin(x) and Cos(-x) = Cos(x) hold exactly.
Extended Sin(Extended x);
Extended Cos(Extended x);

}  // namespace sylvaxis
