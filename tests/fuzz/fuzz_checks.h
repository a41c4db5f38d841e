// Properties shared by the fuzz targets. A failed check prints what it saw
// and aborts, which libFuzzer reports as a crash with the input kept.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "fuzz_driver.h"
#include "numbers/extended.h"
#include "numbers/real48.h"

namespace sylvaxis::fuzzing {

#define FUZZ_CHECK(condition, ...)                                                           \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "check failed at %s:%d: %s\n  ", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, __VA_ARGS__);                                                     \
      std::fprintf(stderr, "\n");                                                            \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

// libFuzzer's start for a target whose inputs need only the run's arithmetic
// mode set before the first: the mode every calculation of a run is made in.
#define FUZZ_INITIALIZE_IN_ARITHMETIC_MODE()           \
  extern "C" int LLVMFuzzerInitialize(int*, char***) { \
    sylvaxis::SetArithmeticMode();                     \
    return 0;                                          \
  }

// The decimal digits of the number syntaxes, whatever the locale.
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The x87 control word: the arithmetic mode of the run is 037Fh, and nothing
// may change it.
inline uint16_t ControlWord() {
  uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
inline constexpr uint16_t kArithmeticMode = 0x037F;

inline bool SameBits(Extended a, Extended b) {
  ExtendedBits x = BitsOf(a), y = BitsOf(b);
  return x.negative == y.negative && x.exponent == y.exponent && x.significand == y.significand;
}

// A value of the Real48 set: +0, or a normal value with exponent -128 .. 126
// and nothing below the top 40 bits of its significand.
inline bool IsReal48Value(Extended v) {
  ExtendedBits bits = BitsOf(v);
  if (bits.exponent == 0 && bits.significand == 0) return !bits.negative;
  const int e = bits.exponent - kExtendedBias;
  return e >= -128 && e <= 126 && (bits.significand >> 63) == 1 &&
         (bits.significand & 0xFFFFFFULL) == 0;
}

// StoreReal48(v), with every property of the store checked: it ends the run
// with 205 exactly when |v| rounded to 40 bits reaches 2^127; otherwise the
// result is a Real48 value, zero exactly when v is zero or below 2^-128, of
// v's sign, within half a unit of the 40th bit (ties away from zero), and the
// six bytes give it back. Returns the stored value, or nothing after a 205.
inline std::optional<Real48> CheckedStore(Extended v) {
  const long double x = v.value;
  // Rounded to 40 bits, ties away from zero, |x| reaches 2^127 from here on.
  const long double overflowFrom = std::ldexp(1.0L, 127) - std::ldexp(1.0L, 86);
  Real48 r;
  try {
    r = StoreReal48(v);
  } catch (const RunEnded& ended) {
    FUZZ_CHECK(ended.code == 205 && ended.where.segment == 1 && ended.where.offset == 0x50,
               "store of %La ended with %d at %04X:%04X", x, ended.code, ended.where.segment,
               ended.where.offset);
    FUZZ_CHECK(!std::isfinite(x) || std::fabs(x) >= overflowFrom, "store of %La overflowed", x);
    return std::nullopt;
  }
  FUZZ_CHECK(std::isfinite(x) && std::fabs(x) < overflowFrom, "store of %La did not overflow", x);
  const long double s = r.value.value;
  FUZZ_CHECK(IsReal48Value(r.value), "store of %La gave %La, not a Real48", x, s);
  const bool belowSmallest = x == 0.0L || std::fabs(x) < std::ldexp(1.0L, -128);
  FUZZ_CHECK(belowSmallest == (s == 0.0L), "store of %La gave %La", x, s);
  if (!belowSmallest) {
    FUZZ_CHECK(std::signbit(s) == std::signbit(x), "store of %La gave %La", x, s);
    const int e = BinaryExponent(v);
    const long double halfUnit = std::ldexp(1.0L, e - 40);
    const long double error = std::fabs(s - x);  // exact: both lie within one binade pair
    FUZZ_CHECK(error <= halfUnit, "store of %La gave %La", x, s);
    // A tie goes away from zero.
    if (error == halfUnit) FUZZ_CHECK(std::fabs(s) > std::fabs(x), "tie %La gave %La", x, s);
  }
  const Real48 back = Real48FromBytes(Real48Bytes(r));
  FUZZ_CHECK(SameBits(back.value, r.value), "bytes of %La give back %La", s, back.value.value);
  return r;
}

}  // namespace sylvaxis::fuzzing
