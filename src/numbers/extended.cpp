#include "numbers/extended.h"

#include <cfenv>
#include <cmath>
#include <cstring>

#include "driver/runtime_error.h"

namespace sylvaxis {

static_assert(sizeof(long double) >= 10, "long double must hold the 80-bit format");

void SetArithmeticMode() {
  // x87 control word 037Fh: every exception masked (faults are checked
  // explicitly instead), precision control 11b (64-bit significand), rounding
  // control 00b (nearest, ties to even).
  uint16_t control = 0x037F;
  asm volatile("fldcw %0" : : "m"(control));
  std::fesetround(FE_TONEAREST);
}

void ExtendedFault(int code, int operation) {
  static constexpr FaultPlace kPlaces[] = {place::kAdd, place::kSubtract, place::kMultiply,
                                           place::kDivide};
  RuntimeError(code, kPlaces[operation]);
}

Extended ExtendedFromInt(int64_t n) { return Extended{static_cast<long double>(n)}; }

// Little-endian x87 layout: 8 bytes of significand, then 2 bytes of sign and
// exponent; the rest of the long double's storage is padding.
Extended ExtendedFromBits(ExtendedBits bits) {
  unsigned char raw[sizeof(long double)] = {};
  std::memcpy(raw, &bits.significand, 8);
  uint16_t top = static_cast<uint16_t>((bits.negative ? 0x8000 : 0) | (bits.exponent & 0x7FFF));
  std::memcpy(raw + 8, &top, 2);
  Extended v;
  std::memcpy(&v.value, raw, sizeof raw);
  return v;
}

ExtendedBits BitsOf(Extended v) {
  unsigned char raw[sizeof(long double)];
  std::memcpy(raw, &v.value, sizeof raw);
  ExtendedBits bits;
  uint16_t top;
  std::memcpy(&bits.significand, raw, 8);
  std::memcpy(&top, raw + 8, 2);
  bits.negative = (top & 0x8000) != 0;
  bits.exponent = static_cast<uint16_t>(top & 0x7FFF);
  return bits;
}

Extended Abs(Extended v) { return Extended{std::fabs(v.value)}; }
bool IsZero(Extended v) { return v.value == 0.0L; }
bool SignBit(Extended v) { return std::signbit(v.value); }
bool IsNaN(Extended v) { return std::isnan(v.value); }

int BinaryExponent(Extended v) {
  ExtendedBits bits = BitsOf(v);
  if (bits.exponent != 0) return bits.exponent - kExtendedBias;
  // A denormal: exponent field 0 stands for 2^-16382, the leading bit lower.
  return -16382 - __builtin_clzll(bits.significand);
}

Extended RoundToIntegral(Extended v) { return Extended{std::nearbyintl(v.value)}; }

uint64_t IntegralToUint64(Extended v) { return static_cast<uint64_t>(v.value); }

int32_t RoundToInt(Extended v) {
  long double r = std::nearbyintl(v.value);
  if (!(r >= -2147483648.0L && r <= 2147483647.0L)) {
    RuntimeError(kErrorInvalidOperation, place::kRoundToInt);
  }
  return static_cast<int32_t>(r);
}

Extended Sin(Extended x) {
  if (x.value == 0.0L) return x;
  long double s = sinl(std::fabs(x.value));
  return Extended{x.value < 0 ? -s : s};
}

Extended Cos(Extended x) {
  if (x.value == 0.0L) return Extended{1.0L};
  return Extended{cosl(std::fabs(x.value))};
}

}  // namespace sylvaxis
