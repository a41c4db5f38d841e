// SinCos against the computation it replaces, kept here as the reference and
// built from the same extended type and constants: the reduction, then the
// sine's series run to its end and the cosine's after it. Running both
// series together must leave every bit of both results as it was, for every
// angle a tree reaches and far beyond, where the reduction loses accuracy
// but must stay the same.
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
  auto check = [&](Extended x) {
    const SineAndCosine got = SinCos(x);
    const SineAndCosine expected = ReferenceSinCos(x);
    if ((!SameBits(got.sin, expected.sin) || !SameBits(got.cos, expected.cos)) &&
        ++mismatches <= 5) {
      const ExtendedBits bits = BitsOf(x);
      ADD_FAILURE() << std::hex << "angle: sign " << bits.negative << " exponent " << bits.exponent
                    << " significand " << bits.significand;
    }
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
  check(ExtendedFromInt(0));
  check(-ExtendedFromInt(0));
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace sylvaxis
