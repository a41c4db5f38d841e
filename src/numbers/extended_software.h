// The extended type in software, for CPUs whose long double is another
// format: Boost.Multiprecision's binary float with a 64-bit significand and
// the x87 exponent range, rounding every operation to nearest with ties to
// even as the x87 unit does. It has no denormals: a result below 2^-16382
// becomes zero where the x87 would keep a denormal, which no stored value
// can tell apart (a Real48 turns everything below 2^-128 into zero).
// Included only through extended.h.
#pragma once

#include <boost/multiprecision/cpp_bin_float.hpp>
#include <cstdint>
#include <limits>

namespace sylvaxis {

struct Extended {
  boost::multiprecision::cpp_bin_float_double_extended value = 0;
};

inline constexpr bool kSoftwareExtended = true;

// Fields as the x87 format holds them; the exponent field 7FFFh is infinity
// (significand 8000000000000000h) or a NaN.
inline Extended ExtendedFromBits(ExtendedBits bits) {
  using Value = boost::multiprecision::cpp_bin_float_double_extended;
  Value v;
  if (bits.exponent == 0x7FFF) {
    v = bits.significand << 1 ? std::numeric_limits<Value>::quiet_NaN()
                              : std::numeric_limits<Value>::infinity();
  } else if (bits.significand == 0) {
    v = 0;
  } else {
    // A denormal (exponent field 0) stands for 2^-16382 like field 1.
    int exponent = (bits.exponent == 0 ? 1 : bits.exponent) - kExtendedBias - 63;
    v = ldexp(Value(bits.significand), exponent);
  }
  return Extended{bits.negative ? Value(-v) : v};
}

// A double's value, exactly: every double is an extended value.
inline Extended ExtendedFromDouble(double d) {
  return Extended{d};
}

inline ExtendedBits BitsOf(Extended v) {
  using Value = boost::multiprecision::cpp_bin_float_double_extended;
  ExtendedBits bits;
  bits.negative = boost::multiprecision::signbit(v.value) != 0;
  if (boost::multiprecision::isnan(v.value)) {
    bits.exponent = 0x7FFF;
    bits.significand = 0xC000000000000000ULL;
  } else if (boost::multiprecision::isinf(v.value)) {
    bits.exponent = 0x7FFF;
    bits.significand = 0x8000000000000000ULL;
  } else if (v.value != 0) {
    int exponent = 0;
    Value fraction = frexp(boost::multiprecision::abs(v.value), &exponent);  // [0.5, 1)
    bits.exponent = static_cast<uint16_t>(exponent - 1 + kExtendedBias);
    bits.significand = ldexp(fraction, 64).convert_to<uint64_t>();
  }
  return bits;
}

// The same fields, for a value the caller holds in memory.
inline ExtendedBits BitsAt(const Extended& v) {
  return BitsOf(v);
}

// Only the x87 unit's chains need their steps kept in the order written.
inline void InProgramOrder(Extended&) {}

namespace raw {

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
  return Extended{n};
}
inline Extended Abs(Extended v) {
  return Extended{boost::multiprecision::abs(v.value)};
}
inline bool IsZero(Extended v) {
  return v.value == 0;
}
inline bool SignBit(Extended v) {
  return boost::multiprecision::signbit(v.value) != 0;
}
inline bool IsFinite(Extended v) {
  return boost::multiprecision::isfinite(v.value);
}
inline bool IsNaN(Extended v) {
  return boost::multiprecision::isnan(v.value);
}

// Nearest integral value, ties to even: the floor and the distance from it
// are both exact, so the tie is seen as it is.
inline Extended RoundToIntegral(Extended v) {
  using boost::multiprecision::floor;
  if (!IsFinite(v)) return v;
  auto low = floor(v.value);
  auto rest = v.value - low;
  if (rest > 0.5 || (rest == 0.5 && floor(low / 2) * 2 != low)) low += 1;
  // The sign of a zero result follows the argument's, as on the x87.
  if (low == 0 && SignBit(v)) return Extended{-low};
  return Extended{low};
}

inline int64_t IntegralToInt64(Extended v) {
  return v.value.convert_to<int64_t>();
}

// The nearest integer, ties to even, of a value below 2^63 in magnitude.
inline int64_t RoundToInt64(Extended v) {
  return IntegralToInt64(RoundToIntegral(v));
}

}  // namespace sylvaxis
