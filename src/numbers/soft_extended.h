// The x87 80-bit extended format computed on 64-bit integers, bit for bit as
// the x87 unit computes it under the mode SetArithmeticMode sets: precision
// control at the full 64-bit significand, rounding to nearest with ties to
// even, every exception masked. So a result too large is an infinity, a
// result below 2^-16382 is a denormal rounded once from the exact value (or
// a zero of its sign), an invalid operation (0 x inf, inf - inf, 0 / 0,
// inf / inf) is the default NaN, and a NaN operand comes back quieted.
//
// This is the arithmetic alone, on a type of its own: extended_software.h
// builds the program's Extended on it where the hardware has no such unit,
// and the tests run it beside the x87 unit in the same binary.
//
// A value is held as the unit stores it: the 64-bit significand with its
// explicit leading bit, then sign and biased exponent. Only canonical values
// arise (the leading bit set exactly when the exponent field is not 0);
// operands in the unit's other encodings (unnormals, pseudo-denormals) are
// not given meaning here.
#pragma once

#include <cstdint>

#include "numbers/extended_bits.h"

namespace sylvaxis::soft {

__extension__ typedef unsigned __int128 Wide;
__extension__ typedef __int128 SignedWide;

struct SoftExtended {
  uint64_t significand = 0;
  uint16_t top = 0;  // sign at bit 15, the biased exponent below it
};

inline constexpr uint16_t kSignBit = 0x8000;
inline constexpr uint16_t kExponentMask = 0x7FFF;
inline constexpr uint64_t kLeadingBit = 1ULL << 63;
// What the unit gives for an invalid operation: negative, quiet, no payload.
inline constexpr SoftExtended kDefaultNaN = {0xC000000000000000ULL, 0xFFFF};

constexpr SoftExtended FromBits(ExtendedBits bits) {
  return {bits.significand,
          static_cast<uint16_t>((bits.negative ? kSignBit : 0) | (bits.exponent & kExponentMask))};
}
constexpr ExtendedBits ToBits(SoftExtended v) {
  return {(v.top & kSignBit) != 0, static_cast<uint16_t>(v.top & kExponentMask), v.significand};
}

constexpr int ExponentField(SoftExtended v) {
  return v.top & kExponentMask;
}
constexpr bool Negative(SoftExtended v) {
  return (v.top & kSignBit) != 0;
}
constexpr bool IsZero(SoftExtended v) {
  return v.significand == 0 && ExponentField(v) == 0;
}
constexpr bool IsFinite(SoftExtended v) {
  return ExponentField(v) != kExponentMask;
}
constexpr bool IsNaN(SoftExtended v) {
  return ExponentField(v) == kExponentMask && (v.significand << 1) != 0;
}
constexpr SoftExtended Negate(SoftExtended v) {
  return {v.significand, static_cast<uint16_t>(v.top ^ kSignBit)};
}
constexpr SoftExtended Abs(SoftExtended v) {
  return {v.significand, static_cast<uint16_t>(v.top & kExponentMask)};
}

// The full product of two 64-bit integers. WebAssembly has no instruction
// for the high half, and its 128-bit product is a call to a full 128 x 128
// multiplication, so there it is formed from four 32-bit partial products;
// elsewhere the compiler's 128-bit product is the CPU's own instruction.
struct Product {
  uint64_t high;
  uint64_t low;
};
constexpr Product MultiplyByHalves(uint64_t a, uint64_t b) {
  constexpr uint64_t kHalf = 0xFFFFFFFFULL;
  const uint64_t low = (a & kHalf) * (b & kHalf);
  const uint64_t cross1 = (a & kHalf) * (b >> 32);
  const uint64_t cross2 = (a >> 32) * (b & kHalf);
  const uint64_t middle = (low >> 32) + (cross1 & kHalf) + (cross2 & kHalf);  // below 3 x 2^32
  return {(a >> 32) * (b >> 32) + (cross1 >> 32) + (cross2 >> 32) + (middle >> 32),
          (middle << 32) | (low & kHalf)};
}
constexpr Product MultiplyFull(uint64_t a, uint64_t b) {
#if defined(__wasm__)
  return MultiplyByHalves(a, b);
#else
  const Wide product = static_cast<Wide>(a) * b;
  return {static_cast<uint64_t>(product >> 64), static_cast<uint64_t>(product)};
#endif
}

namespace detail {

constexpr SoftExtended Pack(bool negative, int exponent, uint64_t significand) {
  return {significand, static_cast<uint16_t>((negative ? kSignBit : 0) | exponent)};
}
constexpr SoftExtended Zero(bool negative) {
  return Pack(negative, 0, 0);
}
constexpr SoftExtended Infinity(bool negative) {
  return Pack(negative, kExponentMask, kLeadingBit);
}

constexpr int LeadingZeros(Wide w) {
  const uint64_t high = static_cast<uint64_t>(w >> 64);
  return high != 0 ? __builtin_clzll(high) : 64 + __builtin_clzll(static_cast<uint64_t>(w));
}

// w shifted right by `count` bits, any bit shifted out kept as a one in the
// lowest place: the rounding below still sees whether anything was dropped.
constexpr Wide ShiftRightSticky(Wide w, int count) {
  if (count == 0) return w;
  if (count >= 128) return w != 0;
  return (w >> count) | ((w << (128 - count)) != 0);
}

// 1 when a kept part ending in `kept`, with `dropped` / 2^64 of one unit
// below it, rounds up to nearest with ties to even.
constexpr uint64_t RoundsUp(uint64_t dropped, uint64_t kept) {
  return (dropped >> 63) & ((dropped != kLeadingBit) | kept);
}

// A significand and exponent field of a finite non-zero value with its
// leading bit at bit 63: a denormal's exponent then falls to 0 or below.
struct Normalized {
  uint64_t significand;
  int exponent;
};
constexpr Normalized Normalize(SoftExtended v) {
  const int exponent = ExponentField(v);
  if (exponent != 0) return {v.significand, exponent};
  const int shift = __builtin_clzll(v.significand);
  return {v.significand << shift, 1 - shift};
}

// The value (high + low / 2^64) x 2^(exponent - 16383 - 63), high's leading
// bit at bit 63, rounded once into the format: denormalized first where it
// lies below the normal range, an infinity beyond it.
[[gnu::noinline]] constexpr SoftExtended RoundOutOfRange(bool negative, int exponent, uint64_t high,
                                                         uint64_t low) {
  if (exponent >= kExponentMask) return Infinity(negative);
  const Wide shifted = ShiftRightSticky((static_cast<Wide>(high) << 64) | low, 1 - exponent);
  high = static_cast<uint64_t>(shifted >> 64);
  low = static_cast<uint64_t>(shifted);
  // A denormal rounded up to 2^-16382 gains its leading bit and is normal.
  high += RoundsUp(low, high);
  return Pack(negative, (high & kLeadingBit) != 0 ? 1 : 0, high);
}
[[gnu::always_inline]] constexpr SoftExtended Round(bool negative, int exponent, uint64_t high,
                                                    uint64_t low) {
  if (static_cast<unsigned>(exponent - 1) >= kExponentMask - 1) [[unlikely]] {
    return RoundOutOfRange(negative, exponent, high, low);
  }
  high += RoundsUp(low, high);
  if (high == 0) [[unlikely]] {  // all ones carried out: 2^64
    high = kLeadingBit;
    if (++exponent == kExponentMask) return Infinity(negative);
  }
  return Pack(negative, exponent, high);
}
// The same for a value r x 2^(exponent - 16383 - 127), r not zero.
constexpr SoftExtended RoundWide(bool negative, int exponent, Wide r) {
  const int shift = LeadingZeros(r);
  r <<= shift;
  return Round(negative, exponent - shift, static_cast<uint64_t>(r >> 64),
               static_cast<uint64_t>(r));
}

// A NaN operand comes back quieted. Of two, a quiet one before a signaling
// one, else the larger significand, else the positive one.
constexpr SoftExtended Quiet(SoftExtended v) {
  return {v.significand | (1ULL << 62), v.top};
}
constexpr SoftExtended PropagateNaN(SoftExtended a, SoftExtended b) {
  if (!IsNaN(a)) return Quiet(b);
  if (!IsNaN(b)) return Quiet(a);
  const uint64_t quietA = a.significand & (1ULL << 62);
  const uint64_t quietB = b.significand & (1ULL << 62);
  if (quietA != quietB) return Quiet(quietA != 0 ? a : b);
  if (a.significand != b.significand) return Quiet(a.significand > b.significand ? a : b);
  return Quiet(a.top < b.top ? a : b);
}

// The sum of two finite non-zero values, normalized: the larger exponent's
// significand with two bits of headroom above it for a sum's carry and 62
// below it for the other's shifted bits, whose rest is kept as a sticky one.
constexpr SoftExtended AddNormalized(bool aNegative, Normalized a, bool bNegative, Normalized b) {
  bool negative = aNegative;
  if (a.exponent < b.exponent) {
    const Normalized larger = b;
    b = a;
    a = larger;
    negative = bNegative;
  }
  const Wide larger = static_cast<Wide>(a.significand) << 62;
  const Wide smaller =
      ShiftRightSticky(static_cast<Wide>(b.significand) << 62, a.exponent - b.exponent);
  Wide r;
  if (aNegative == bNegative) {
    r = larger + smaller;
  } else {
    r = larger - smaller;
    if (r == 0) return Zero(false);        // an exact cancellation is +0
    if (static_cast<SignedWide>(r) < 0) {  // only at equal exponents, exactly
      r = -r;
      negative = !negative;
    }
  }
  return RoundWide(negative, a.exponent + 2, r);
}

// a + b for operands not both normal: zeros, denormals, infinities, NaNs.
// `b` is the operand as given and `bNegative` its sign in the sum (the
// other one for a difference): a NaN comes back with its own sign.
[[gnu::noinline]] constexpr SoftExtended AddSpecial(SoftExtended a, SoftExtended b,
                                                    bool bNegative) {
  if (!IsFinite(a) || !IsFinite(b)) {
    if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b);
    if (IsFinite(b)) return a;
    if (IsFinite(a)) return Infinity(bNegative);
    return Negative(a) == bNegative ? a : kDefaultNaN;
  }
  if (IsZero(b)) {
    // Zeros of opposite signs sum to +0 when rounding to nearest.
    if (IsZero(a)) return Zero(Negative(a) && bNegative);
    return a;
  }
  if (IsZero(a)) return Pack(bNegative, ExponentField(b), b.significand);
  return AddNormalized(Negative(a), Normalize(a), bNegative, Normalize(b));
}

constexpr bool BothNormal(SoftExtended a, SoftExtended b) {
  return static_cast<unsigned>(ExponentField(a) - 1) < kExponentMask - 1 &&
         static_cast<unsigned>(ExponentField(b) - 1) < kExponentMask - 1;
}

// a + b where the fast path below does not reach: operands not both
// normal, or exponents more than 61 apart.
[[gnu::noinline]] constexpr SoftExtended AddGeneral(SoftExtended a, SoftExtended b,
                                                    bool bNegative) {
  if (!BothNormal(a, b)) return AddSpecial(a, b, bNegative);
  return AddNormalized(Negative(a), {a.significand, ExponentField(a)}, bNegative,
                       {b.significand, ExponentField(b)});
}

// a + b with b's sign taken as `bNegative`. Inline for two normal operands
// whose exponents are at most 61 apart, where every bit of the smaller one
// fits in the 62 below the larger's (nothing is dropped before the sum).
[[gnu::always_inline]] constexpr SoftExtended AddSigned(SoftExtended a, SoftExtended b,
                                                        bool bNegative) {
  const int ea = ExponentField(a);
  const int eb = ExponentField(b);
  const int apart = ea - eb;
  if (!BothNormal(a, b) || static_cast<unsigned>(apart + 61) > 122) [[unlikely]] {
    return AddGeneral(a, b, bNegative);
  }
  const bool aLarger = apart >= 0;
  bool negative = aLarger ? Negative(a) : bNegative;
  const uint64_t ma = aLarger ? a.significand : b.significand;
  const uint64_t mb = aLarger ? b.significand : a.significand;
  const int exponent = aLarger ? ea : eb;
  const int shift = aLarger ? apart : -apart;
  // Two words each, the larger significand at bits 62 to 125 (its own two
  // headroom bits above for a carry), the smaller shifted below it, all of
  // its bits kept; held as pairs of 64-bit words, whose shifts WebAssembly
  // has (its 128-bit ones are calls).
  const uint64_t largerHigh = ma >> 2;
  const uint64_t largerLow = ma << 62;
  const uint64_t smallerHigh = mb >> (shift + 2);
  const uint64_t smallerLow = mb << (62 - shift);
  const Wide larger = (static_cast<Wide>(largerHigh) << 64) | largerLow;
  const Wide smaller = (static_cast<Wide>(smallerHigh) << 64) | smallerLow;
  // Both formed, one taken (by a conditional move, not a branch: which way
  // the signs go is as good as random from one operation to the next).
  const Wide sum = larger + smaller;
  const Wide difference = larger - smaller;
  Wide r = Negative(a) == bNegative ? sum : difference;
  uint64_t high = static_cast<uint64_t>(r >> 64);
  uint64_t low = static_cast<uint64_t>(r);
  // Negative only at equal exponents, and then exact, as is a cancellation
  // of more than 62 bits (nothing left in the high word).
  if (static_cast<int64_t>(high) <= 0) [[unlikely]] {
    if (r == 0) return Zero(false);  // an exact cancellation is +0
    if (static_cast<int64_t>(high) < 0) {
      r = 0 - r;
      negative = !negative;
    }
    return RoundWide(negative, exponent + 2, r);
  }
  const int lead = __builtin_clzll(high);
  high = (high << lead) | ((low >> 1) >> (63 - lead));
  low <<= lead;
  return Round(negative, exponent + 2 - lead, high, low);
}

[[gnu::always_inline]] constexpr SoftExtended MultiplyNormalized(bool negative, Normalized a,
                                                                 Normalized b) {
  const Product product = MultiplyFull(a.significand, b.significand);
  // The product is in [2^126, 2^128): below 2^127 one more bit moves up
  // (by shifts of 0 or 1, not a branch).
  const int top = static_cast<int>(product.high >> 63);
  const int shift = 1 - top;
  const uint64_t high =
      (product.high << shift) | ((product.low >> 63) & static_cast<uint64_t>(shift));
  return Round(negative, a.exponent + b.exponent - kExtendedBias + top, high, product.low << shift);
}

[[gnu::noinline]] constexpr SoftExtended MultiplySpecial(SoftExtended a, SoftExtended b) {
  const bool negative = Negative(a) != Negative(b);
  if (!IsFinite(a) || !IsFinite(b)) {
    if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b);
    if (IsZero(a) || IsZero(b)) return kDefaultNaN;
    return Infinity(negative);
  }
  if (IsZero(a) || IsZero(b)) return Zero(negative);
  return MultiplyNormalized(negative, Normalize(a), Normalize(b));
}

// The quotient and remainder of (high x 2^64 + low) / divisor, for a
// divisor with its leading bit set and high below it (so the quotient fits
// in 64 bits), by two steps of schoolbook division on 32-bit digits: each
// digit estimated from the divisor's top digit by the 64-bit division every
// target has, then corrected at most twice.
struct QuotientRemainder {
  uint64_t quotient;
  uint64_t remainder;
};
constexpr QuotientRemainder DivideWideByDigits(uint64_t high, uint64_t low, uint64_t divisor) {
  constexpr uint64_t kDigit = 1ULL << 32;
  const uint64_t d1 = divisor >> 32;
  const uint64_t d0 = divisor & (kDigit - 1);
  const uint64_t n1 = low >> 32;
  const uint64_t n0 = low & (kDigit - 1);
  uint64_t q1 = high / d1;
  uint64_t rest = high - q1 * d1;
  while (q1 >= kDigit || q1 * d0 > ((rest << 32) | n1)) {
    --q1;
    rest += d1;
    if (rest >= kDigit) break;
  }
  const uint64_t middle = (high << 32) + n1 - q1 * divisor;  // modulo 2^64: it is below divisor
  uint64_t q0 = middle / d1;
  rest = middle - q0 * d1;
  while (q0 >= kDigit || q0 * d0 > ((rest << 32) | n0)) {
    --q0;
    rest += d1;
    if (rest >= kDigit) break;
  }
  return {(q1 << 32) | q0, (middle << 32) + n0 - q0 * divisor};
}
// The same by the x86-64 unit's own 128-by-64 division, where there is one.
inline QuotientRemainder DivideWide(uint64_t high, uint64_t low, uint64_t divisor) {
#if defined(__x86_64__)
  uint64_t quotient;
  uint64_t remainder;
  asm("divq %[divisor]"
      : "=a"(quotient), "=d"(remainder)
      : "a"(low), "d"(high), [divisor] "rm"(divisor)
      : "cc");
  return {quotient, remainder};
#else
  return DivideWideByDigits(high, low, divisor);
#endif
}

[[gnu::always_inline]] inline SoftExtended DivideNormalized(bool negative, Normalized a,
                                                            Normalized b) {
  // The quotient's 64 bits with the leading one at bit 63: a's significand
  // over b's is in [1, 2), taken times 2^63, or in (1/2, 1), times 2^64.
  const bool below = a.significand < b.significand;
  const QuotientRemainder qr = DivideWide(below ? a.significand : a.significand >> 1,
                                          below ? 0 : a.significand << 63, b.significand);
  // What the remainder stands for below the quotient's last bit, in the
  // form Round reads: the half bit (the remainder is at least half the
  // divisor) and anything at all beyond an exact half.
  const uint64_t rest = b.significand - qr.remainder;
  const uint64_t dropped = (static_cast<uint64_t>(qr.remainder >= rest) << 63) |
                           static_cast<uint64_t>(qr.remainder != 0 && qr.remainder != rest);
  return Round(negative, a.exponent - b.exponent + kExtendedBias - (below ? 1 : 0), qr.quotient,
               dropped);
}

[[gnu::noinline]] inline SoftExtended DivideSpecial(SoftExtended a, SoftExtended b) {
  const bool negative = Negative(a) != Negative(b);
  if (!IsFinite(a) || !IsFinite(b)) {
    if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b);
    if (!IsFinite(a) && !IsFinite(b)) return kDefaultNaN;
    return IsFinite(a) ? Zero(negative) : Infinity(negative);
  }
  if (IsZero(b)) return IsZero(a) ? kDefaultNaN : Infinity(negative);
  if (IsZero(a)) return Zero(negative);
  return DivideNormalized(negative, Normalize(a), Normalize(b));
}

// The order of finite values and infinities as one signed integer: the
// exponent field above the significand is the magnitude's order, the sign
// turns it round, and both zeros are 0.
constexpr SignedWide OrderKey(SoftExtended v) {
  const SignedWide magnitude =
      static_cast<SignedWide>((static_cast<Wide>(ExponentField(v)) << 64) | v.significand);
  return Negative(v) ? -magnitude : magnitude;
}

}  // namespace detail

// The four operations, each rounded once.
[[gnu::always_inline]] constexpr SoftExtended Add(SoftExtended a, SoftExtended b) {
  return detail::AddSigned(a, b, Negative(b));
}
[[gnu::always_inline]] constexpr SoftExtended Subtract(SoftExtended a, SoftExtended b) {
  return detail::AddSigned(a, b, !Negative(b));
}
[[gnu::always_inline]] constexpr SoftExtended Multiply(SoftExtended a, SoftExtended b) {
  if (!detail::BothNormal(a, b)) [[unlikely]]
    return detail::MultiplySpecial(a, b);
  return detail::MultiplyNormalized(Negative(a) != Negative(b), {a.significand, ExponentField(a)},
                                    {b.significand, ExponentField(b)});
}
[[gnu::always_inline]] inline SoftExtended Divide(SoftExtended a, SoftExtended b) {
  if (!detail::BothNormal(a, b)) [[unlikely]]
    return detail::DivideSpecial(a, b);
  return detail::DivideNormalized(Negative(a) != Negative(b), {a.significand, ExponentField(a)},
                                  {b.significand, ExponentField(b)});
}

// The unit's comparisons: a NaN is unordered (every one is false), -0 = +0.
constexpr bool Equal(SoftExtended a, SoftExtended b) {
  return !IsNaN(a) && !IsNaN(b) && detail::OrderKey(a) == detail::OrderKey(b);
}
constexpr bool Less(SoftExtended a, SoftExtended b) {
  return !IsNaN(a) && !IsNaN(b) && detail::OrderKey(a) < detail::OrderKey(b);
}
constexpr bool LessOrEqual(SoftExtended a, SoftExtended b) {
  return !IsNaN(a) && !IsNaN(b) && detail::OrderKey(a) <= detail::OrderKey(b);
}

// Exact: every 64-bit integer is an extended value.
constexpr SoftExtended FromInt(int64_t n) {
  if (n == 0) return {};
  const bool negative = n < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const int shift = __builtin_clzll(magnitude);
  return detail::Pack(negative, kExtendedBias + 63 - shift, magnitude << shift);
}

// Exact: every double is an extended value (a NaN keeps its payload, quiet).
constexpr SoftExtended FromDouble(double d) {
  const uint64_t bits = __builtin_bit_cast(uint64_t, d);
  const bool negative = (bits >> 63) != 0;
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & ((1ULL << 52) - 1);
  if (exponent == 0x7FF) {
    if (fraction == 0) return detail::Infinity(negative);
    return detail::Pack(negative, kExponentMask, kLeadingBit | (1ULL << 62) | (fraction << 11));
  }
  if (exponent == 0) {
    if (fraction == 0) return detail::Zero(negative);
    // A double's denormal is a normal extended value.
    const int shift = __builtin_clzll(fraction);
    return detail::Pack(negative, kExtendedBias - 1074 + 63 - shift, fraction << shift);
  }
  return detail::Pack(negative, exponent - 1023 + kExtendedBias, kLeadingBit | (fraction << 11));
}

// The nearest integral value, ties to even; a zero keeps the argument's sign.
constexpr SoftExtended RoundToIntegral(SoftExtended v) {
  const int exponent = ExponentField(v) - kExtendedBias;
  if (exponent >= 63 || IsZero(v)) {
    return IsNaN(v) ? detail::Quiet(v) : v;  // integral already, or not finite
  }
  const bool negative = Negative(v);
  if (exponent < -1) return detail::Zero(negative);
  // The integral part and the fraction's bits below it (for exponent -1,
  // the integral part is 0 and every bit is the fraction's).
  const uint64_t integral = exponent < 0 ? 0 : v.significand >> (63 - exponent);
  const uint64_t fraction = exponent < 0 ? v.significand : v.significand << (exponent + 1);
  const uint64_t rounded = integral + detail::RoundsUp(fraction, integral);
  if (rounded == 0) return detail::Zero(negative);
  const int shift = __builtin_clzll(rounded);
  return detail::Pack(negative, kExtendedBias + 63 - shift, rounded << shift);
}

// The unit's store to a 64-bit integer: rounded to nearest, ties to even;
// a NaN, an infinity or a value outside the 64-bit range gives the integer
// indefinite, -2^63.
constexpr int64_t ToInt64(SoftExtended v) {
  constexpr int64_t kIndefinite = INT64_MIN;
  const SoftExtended r = RoundToIntegral(v);
  if (IsZero(r)) return 0;
  const int exponent = ExponentField(r) - kExtendedBias;
  if (exponent >= 63) return kIndefinite;  // -2^63 itself among them
  const uint64_t magnitude = r.significand >> (63 - exponent);
  return static_cast<int64_t>(Negative(r) ? 0 - magnitude : magnitude);
}

// ToInt64 of an integral value, which the store leaves as it is: below
// 2^63 in magnitude its significand shifted down is the integer. Anything
// else takes the store's whole rounding.
constexpr int64_t IntegralToInt64(SoftExtended v) {
  const int exponent = ExponentField(v) - kExtendedBias;
  if (static_cast<unsigned>(exponent) < 63) {
    const int dropped = 63 - exponent;
    if ((v.significand << (64 - dropped)) == 0) [[likely]] {
      const uint64_t magnitude = v.significand >> dropped;
      return static_cast<int64_t>(Negative(v) ? 0 - magnitude : magnitude);
    }
  }
  return ToInt64(v);
}

}  // namespace sylvaxis::soft
