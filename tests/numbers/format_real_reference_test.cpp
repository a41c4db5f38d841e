// FormatReal against a reference written the plain way, built from the same
// extended type: the scaling by an extended product or quotient, the two
// integer stores, and the kept digits and the exponent printed by the C
// library. The formatter writes its digits in place by pairs, so both are run
// on many values of every kind: random canonical encodings over the whole
// range and over the binades of a tree's numbers, Real48 patterns drawn at
// random, and values built to land on each rounding's tie.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "numbers/extended.h"
#include "numbers/format_real.h"
#include "numbers/power_table.h"
#include "numbers/real48.h"

namespace sylvaxis {
namespace {

__extension__ typedef unsigned __int128 Wide;

std::string ReferenceFormatReal(Extended v) {
  std::string out(kFormattedRealLength, ' ');
  if (!IsFinite(v)) {
    const std::string word = IsNaN(v) ? "NAN" : (SignBit(v) ? "-INF" : "INF");
    out.replace(kFormattedRealLength - word.size(), word.size(), word);
    return out;
  }
  int decimalExponent = 0;
  uint64_t n = 0;
  if (!IsZero(v)) {
    Extended a = Abs(v);
    decimalExponent = (BinaryExponent(a) * 19728) >> 16;
    Extended s = ScaleByPowerOfTen(a, 17 - decimalExponent);
    int64_t rounded = RoundToInt64(s);
    if (rounded >= 1000000000000000000LL) {
      s = raw::Divide(ExtendedFromInt(rounded), ExtendedFromInt(10));
      ++decimalExponent;
      rounded = RoundToInt64(s);
    }
    n = static_cast<uint64_t>(rounded);
  }
  uint64_t kept = n / 1000;
  if ((n / 100) % 10 >= 5) ++kept;
  if (kept == 1000000000000000ULL) {
    kept /= 10;
    ++decimalExponent;
  }
  char digits[24];
  std::snprintf(digits, sizeof digits, "%015llu", static_cast<unsigned long long>(kept));
  out[0] = (IsZero(v) ? SignBit(v) : v < ExtendedFromInt(0)) ? '-' : ' ';
  out[1] = digits[0];
  out[2] = '.';
  std::memcpy(&out[3], digits + 1, 14);
  out[17] = 'E';
  out[18] = decimalExponent < 0 ? '-' : '+';
  char exponent[12];
  std::snprintf(exponent, sizeof exponent, "%04d",
                decimalExponent < 0 ? -decimalExponent : decimalExponent);
  std::memcpy(&out[19], exponent, 4);
  return out;
}

// A canonical encoding, as the arithmetic produces them: the explicit leading
// bit set exactly when the exponent field is not 0.
Extended Canonical(bool negative, int exponent, uint64_t significand) {
  if (exponent == 0) {
    significand &= ~(1ULL << 63);
  } else {
    significand |= 1ULL << 63;
  }
  return ExtendedFromBits({negative, static_cast<uint16_t>(exponent), significand});
}

class FormatRealReference : public ::testing::Test {
 protected:
  void SetUp() override { SetArithmeticMode(); }

  // Checks one value, counting (and showing the first few of) the mismatches.
  void Check(Extended v) {
    const std::string expected = ReferenceFormatReal(v);
    const std::string got = FormatReal(v);
    if (got != expected && ++mismatches_ <= 5) {
      const ExtendedBits bits = BitsOf(v);
      ADD_FAILURE() << std::hex << "sign " << bits.negative << " exponent " << bits.exponent
                    << " significand " << bits.significand << ": " << got << " instead of "
                    << expected;
    }
  }
  void TearDown() override { EXPECT_EQ(mismatches_, 0); }

  std::mt19937_64 random_{20261225};
  int mismatches_ = 0;
};

TEST_F(FormatRealReference, RandomEncodingsOverTheWholeRangeAndAroundTheExactPowers) {
  for (int i = 0; i < 1000000; ++i) {
    const uint64_t draw = random_();
    const bool negative = (draw & 1) != 0;
    // Half over every exponent field, half over the binades whose decimal
    // estimate makes 10^(17 - D) exact, and a little beyond on either side.
    const int exponent = (draw & 2) != 0 ? static_cast<int>((draw >> 2) % 0x8000)
                                         : kExtendedBias - 40 + static_cast<int>((draw >> 2) % 100);
    Check(Canonical(negative, exponent, random_()));
  }
}

TEST_F(FormatRealReference, RandomReal48Patterns) {
  for (int i = 0; i < 1000000; ++i) {
    const uint64_t draw = random_();
    std::array<uint8_t, 6> bytes;
    for (int k = 0; k < 6; ++k) bytes[k] = static_cast<uint8_t>(draw >> (8 * k));
    Check(LoadReal48(Real48FromBytes(bytes)));
  }
}

// Significands with few bits set, and those with every bit set: the carries
// of each rounding into the next binade, and into one more decimal digit.
TEST_F(FormatRealReference, SparseAndFullSignificands) {
  for (int exponent = kExtendedBias - 45; exponent <= kExtendedBias + 65; ++exponent) {
    for (int a = 0; a < 64; ++a) {
      for (int b = 0; b < 64; b += 3) {
        const uint64_t sparse = (1ULL << 63) | (1ULL << a) | (1ULL << b);
        Check(Canonical(false, exponent, sparse));
        Check(Canonical(true, exponent, ~(1ULL << a) & ~(1ULL << b)));
        Check(Canonical(false, exponent, ~0ULL >> a << a));
      }
    }
  }
}

TEST_F(FormatRealReference, ValuesOnEachRoundingsTie) {
  for (int i = 0; i < 300000; ++i) {
    // A binary exponent E and the power 10^m its decimal estimate scales by.
    const int binary = static_cast<int>(random_() % 110) - 45;
    const int m = 17 - ((binary * 19728) >> 16);
    if (m < 0 || m > 27) continue;
    uint64_t fivePower = 1;
    for (int k = 0; k < m; ++k) fivePower *= 5;
    const bool negative = (i & 1) != 0;
    // The store's tie: q odd of E + m + 2 bits, v = q 2^-(m + 1), so that
    // v 10^m = q 5^m / 2 exactly (a tie again after the division by ten when
    // that ends in 5).
    const int width = binary + m + 2;
    if (width >= 2 && width <= 64) {
      const uint64_t q = ((random_() >> (64 - width)) | (1ULL << (width - 1)) | 1);
      if (static_cast<Wide>(q) * fivePower < (static_cast<Wide>(1) << 64)) {
        Check(Canonical(negative, kExtendedBias + binary, q << (64 - width)));
      }
    }
    // The product's tie: a significand whose product with 5^m ends in one
    // half of the bits the extended significand cannot keep.
    uint64_t significand = random_() | (1ULL << 63);
    const Wide product = static_cast<Wide>(significand) * fivePower;
    const uint64_t productHigh = static_cast<uint64_t>(product >> 64);
    const int dropped = productHigh != 0 ? 64 - __builtin_clzll(productHigh) : 0;
    if (dropped > 0) {
      // The inverse of 5^m modulo 2^64 (Newton's iteration), then the low
      // `dropped` bits of the significand set so that the product's are
      // 100...0.
      uint64_t inverse = fivePower;
      for (int k = 0; k < 6; ++k) inverse *= 2 - fivePower * inverse;
      const uint64_t mask = dropped == 64 ? ~0ULL : (1ULL << dropped) - 1;
      const uint64_t wanted = ((1ULL << (dropped - 1)) * inverse) & mask;
      significand = (significand & ~mask) | wanted | (1ULL << 63);
      Check(Canonical(negative, kExtendedBias + binary, significand));
    }
    // Decimal fractions and their neighbours one unit away.
    const int64_t integer = static_cast<int64_t>(random_() % 100000000000ULL);
    const Extended fraction =
        raw::Divide(ExtendedFromInt(integer), ExtendedFromInt(static_cast<int64_t>(fivePower)));
    Check(fraction);
    const ExtendedBits bits = BitsOf(fraction);
    if (bits.exponent != 0) {
      Check(Canonical(false, bits.exponent, bits.significand + 1));
      Check(Canonical(false, bits.exponent, bits.significand - 1));
    }
  }
}

// The scaling's powers as products of the extended type itself: 10^(n mod 8)
// exactly, then one rounded product per set bit of n div 8, lowest bit first,
// and beyond 10^4096 a first step by 10^4096. The formatter takes the powers
// it scales by from ScaleByPowerOfTen's table, so an entry of it formed
// otherwise would pass every comparison above unseen.
TEST_F(FormatRealReference, ScalingPowersAreTheExtendedProducts) {
  const Extended one = ExtendedFromInt(1);
  for (int n = 1; n <= 5000; ++n) {
    int magnitude = n;
    Extended power = one;
    if (magnitude > 4096) {
      power = ExtendedFromBits(kPowerTable[kPowerTableSize - 1]);
      magnitude -= 4096;
    }
    int64_t small = 1;
    for (int k = 0; k < magnitude % 8; ++k) small *= 10;
    Extended formed = ExtendedFromInt(small);
    for (int k = 0, steps = magnitude / 8; steps != 0; ++k, steps >>= 1) {
      if ((steps & 1) != 0) formed = raw::Multiply(formed, ExtendedFromBits(kPowerTable[k]));
    }
    const Extended expected = raw::Multiply(power, formed);
    const ExtendedBits got = BitsOf(ScaleByPowerOfTen(one, n));
    const ExtendedBits want = BitsOf(expected);
    EXPECT_TRUE(got.exponent == want.exponent && got.significand == want.significand) << "10^" << n;
  }
}

TEST_F(FormatRealReference, ZerosInfinitiesAndNaNs) {
  Check(ExtendedFromInt(0));
  Check(-ExtendedFromInt(0));
  for (bool negative : {false, true}) {
    Check(Canonical(negative, 0x7FFF, 0));
    Check(Canonical(negative, 0x7FFF, 1));
    Check(Canonical(negative, 0x7FFF, 1ULL << 62));
    Check(Canonical(negative, 0, 1));
    Check(Canonical(negative, 0, ~0ULL));
  }
}

}  // namespace
}  // namespace sylvaxis
