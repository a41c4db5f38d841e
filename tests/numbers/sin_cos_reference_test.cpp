// SinCos against the computation it replaces, kept here as the reference and
// built from the same extended type and constants: the reduction, then the
// sine's series run to its end and the cosine's after it. Running both
// series together must leave every bit of both results as it was, for every
// angle a tree reaches and far beyond, where the reduction loses accuracy
// but must stay the same; and so must the sines and cosines of two angles
// computed side by side.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

#include "numbers/extended.h"
#include "numbers/real48.h"
#include "numbers/trig_table.h"

namespace sylvaxis {
namespace {

template <size_t N>
Extended ReferenceSeries(const std::array<Extended, N>& coefficients, Extended r2) {
  Extended sum = coefficients[N - 1];
  for (size_t i = N - 1; i-- > 0;) sum = raw::Add(raw::Multiply(sum, r2), coefficients[i]);
  return sum;
}

SineAndCosine ReferenceSinCos(Extended x) {
  static const Extended quarterPi = ExtendedFromBits(kQuarterPi);
  static const Extended twoOverPi = ExtendedFromBits(kTwoOverPi);
  static const std::array<Extended, 4> halfPi =
      ExtendedTable({kHalfPi1, kHalfPi2, kHalfPi3, kHalfPi4});
  static const std::array<Extended, kSineTerms> sine = ExtendedTable(kSineCoefficients);
  static const std::array<Extended, kCosineTerms> cosine = ExtendedTable(kCosineCoefficients);
  if (IsZero(x)) return {x, ExtendedFromInt(1)};
  Extended r = Abs(x);
  unsigned quadrant = 0;
  if (!(r <= quarterPi)) {
    const Extended k = RoundToIntegral(r * twoOverPi);
    for (const Extended& part : halfPi) r = r - k * part;
    quadrant = k < ExtendedFromInt(INT64_MAX) ? static_cast<unsigned>(IntegralToInt64(k) & 3) : 0;
  }
  const Extended r2 = raw::Multiply(r, r);
  const Extended sinR = raw::Add(r, raw::Multiply(raw::Multiply(r, r2), ReferenceSeries(sine, r2)));
  const Extended r2c = raw::Multiply(r, r);
  const Extended cosR =
      raw::Add(ExtendedFromInt(1), raw::Multiply(r2c, ReferenceSeries(cosine, r2c)));
  const Extended sinOf[4] = {sinR, cosR, -sinR, -cosR};
  const Extended cosOf[4] = {cosR, -sinR, -cosR, sinR};
  SineAndCosine both{sinOf[quadrant], cosOf[quadrant]};
  if (x < ExtendedFromInt(0)) both.sin = -both.sin;
  return both;
}

bool SameBits(Extended a, Extended b) {
  const ExtendedBits x = BitsOf(a);
  const ExtendedBits y = BitsOf(b);
  return x.negative == y.negative && x.exponent == y.exponent && x.significand == y.significand;
}

TEST(SinCosReference, EveryBitOfBothResultsOverManyAngles) {
  SetArithmeticMode();
  std::mt19937_64 random(1225);
  int mismatches = 0;
  auto compare = [&](Extended x, const SineAndCosine& got, const char* how) {
    const SineAndCosine expected = ReferenceSinCos(x);
    if ((!SameBits(got.sin, expected.sin) || !SameBits(got.cos, expected.cos)) &&
        ++mismatches <= 5) {
      const ExtendedBits bits = BitsOf(x);
      ADD_FAILURE() << std::hex << how << " angle: sign " << bits.negative << " exponent "
                    << bits.exponent << " significand " << bits.significand;
    }
  };
  // Alone, and in a pair with the angle checked before it, in both places:
  // so pairs mix reduced and unreduced arguments, quadrants and magnitudes.
  Extended before = ExtendedFromInt(1);
  auto check = [&](Extended x) {
    compare(x, SinCos(x), "alone:");
    const TwoSinesAndCosines first = SinCos(x, before);
    const TwoSinesAndCosines second = SinCos(before, x);
    compare(x, first.a, "first of a pair:");
    compare(before, first.b, "second of a pair:");
    compare(before, second.a, "first of a pair:");
    compare(x, second.b, "second of a pair:");
    before = x;
  };
  for (int i = 0; i < 1000000; ++i) {
    const uint64_t draw = random();
    // Most at the angles a tree takes (below 2^11 rad, every quadrant), the
    // rest out to 2^70, past the exact reduction, and down to 2^-70.
    const int exponent = (draw & 3) != 0 ? static_cast<int>((draw >> 2) % 32) - 20
                                         : static_cast<int>((draw >> 2) % 141) - 70;
    const Extended x = ExtendedFromBits(
        {(draw & 4) != 0, static_cast<uint16_t>(kExtendedBias + exponent), random() | 1ULL << 63});
    check(x);
    // Every Real48 is an angle the grower can hand over.
    std::array<uint8_t, 6> bytes;
    for (int k = 0; k < 6; ++k) bytes[k] = static_cast<uint8_t>(draw >> (8 * k + 3));
    check(LoadReal48(Real48FromBytes(bytes)));
  }
  // Where the reduction starts (pi/4 itself, where the two sides differ in
  // how k is found, and its neighbours), at multiples of pi/2, and where k
  // passes 2^63.
  const ExtendedBits quarterPi = kQuarterPi;
  for (uint64_t step : {0ULL, 1ULL, 2ULL}) {
    check(ExtendedFromBits({false, quarterPi.exponent, quarterPi.significand + step}));
    check(ExtendedFromBits({true, quarterPi.exponent, quarterPi.significand - step}));
  }
  for (int k : {1, 2, 3, 4, 5, 1000001}) check(ExtendedFromBits(kHalfPi1) * ExtendedFromInt(k));
  for (int exponent : {62, 63, 64, 65}) {
    check(ExtendedFromBits({false, static_cast<uint16_t>(kExtendedBias + exponent), ~0ULL}));
    check(ExtendedFromBits({true, static_cast<uint16_t>(kExtendedBias + exponent), 1ULL << 63}));
  }
  // Zero, either sign, beside another angle and beside itself.
  check(ExtendedFromInt(0));
  check(-ExtendedFromInt(0));
  check(-ExtendedFromInt(0));
  check(ExtendedFromInt(3));
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace sylvaxis
