#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "ending/runtime_error.h"
#include "numbers/angles.h"
#include "numbers/extended.h"
#include "numbers/format_real.h"
#include "numbers/power_table.h"
#include "numbers/random.h"
#include "numbers/real48.h"
#include "numbers/unpacked.h"

namespace sylvaxis {
namespace {

using Bytes = std::array<uint8_t, 6>;

Extended Ratio(int64_t a, int64_t b) {
  return ExtendedFromInt(a) / ExtendedFromInt(b);
}
Extended PowerOfTwo(int e) {
  return ExtendedFromBits({false, static_cast<uint16_t>(e + kExtendedBias), 1ULL << 63});
}

// The fields of an x87 long double, read from its storage: the tests compare
// against the C library's long double functions, which work in that format
// on x86 whichever implementation of the extended type is built.
ExtendedBits LongDoubleBits(long double x) {
  unsigned char raw[sizeof(long double)];
  std::memcpy(raw, &x, sizeof raw);
  ExtendedBits bits;
  uint16_t top;
  std::memcpy(&bits.significand, raw, 8);
  std::memcpy(&top, raw + 8, 2);
  bits.negative = (top & 0x8000) != 0;
  bits.exponent = static_cast<uint16_t>(top & 0x7FFF);
  return bits;
}
Extended FromLongDouble(long double x) {
  return ExtendedFromBits(LongDoubleBits(x));
}

bool SameBits(ExtendedBits a, ExtendedBits b) {
  return a.negative == b.negative && a.exponent == b.exponent && a.significand == b.significand;
}

const Extended kLargest = ExtendedFromBits({false, 0x7FFE, ~0ULL});
const Extended kInfinity = ExtendedFromBits({false, 0x7FFF, 1ULL << 63});
const Extended kNaN = ExtendedFromBits({false, 0x7FFF, 3ULL << 62});
Real48 FromBytes(Bytes b) {
  return Real48FromBytes(b);
}

class Numbers : public ::testing::Test {
 protected:
  void SetUp() override { SetArithmeticMode(); }
};

TEST_F(Numbers, ArithmeticModeKeepsAllSixtyFourBits) {
  Extended one = ExtendedFromInt(1);
  EXPECT_FALSE(one + PowerOfTwo(-63) == one);
  // Ties go to even: 1 + 2^-64 is halfway between 1 and 1 + 2^-63.
  EXPECT_TRUE(one + PowerOfTwo(-64) == one);
  EXPECT_TRUE(one + PowerOfTwo(-63) + PowerOfTwo(-64) == one + PowerOfTwo(-62));
}

TEST_F(Numbers, PowerTableIsTheNearestExtendedValues) {
  // glibc's strtold rounds correctly, an independent check of the generator.
  for (int k = 0; k < kPowerTableSize; ++k) {
    std::string text = "1e" + std::to_string(8 << k);
    EXPECT_TRUE(SameBits(BitsOf(ExtendedFromBits(kPowerTable[k])),
                         LongDoubleBits(std::strtold(text.c_str(), nullptr))))
        << text;
  }
}

struct StoreCase {
  const char* why;
  Extended value;
  Bytes stored;
};

TEST_F(Numbers, StoreReal48RoundsOnTheFortyFirstBit) {
  const StoreCase cases[] = {
      {"0.35", Ratio(35, 100), {0x7F, 0x33, 0x33, 0x33, 0x33, 0x33}},
      {"0.03", Ratio(3, 100), {0x7B, 0x29, 0x5C, 0x8F, 0xC2, 0x75}},
      {"1.6", Ratio(16, 10), {0x81, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}},
      {"1.3", Ratio(13, 10), {0x81, 0x66, 0x66, 0x66, 0x66, 0x26}},
      {"1", ExtendedFromInt(1), {0x81, 0, 0, 0, 0, 0}},
      {"90", ExtendedFromInt(90), {0x87, 0, 0, 0, 0, 0x34}},
      {"40", ExtendedFromInt(40), {0x86, 0, 0, 0, 0, 0x20}},
      {"a tie rounds away from zero",
       ExtendedFromInt(1) + PowerOfTwo(-40),
       {0x81, 0x01, 0, 0, 0, 0}},
      {"negative tie", -(ExtendedFromInt(1) + PowerOfTwo(-40)), {0x81, 0x01, 0, 0, 0, 0x80}},
      {"just below 2^-128 is zero, not rounded up",
       (ExtendedFromInt(2) - PowerOfTwo(-63)) * PowerOfTwo(-129),
       {0, 0, 0, 0, 0, 0}},
      {"2^-128 is the smallest", PowerOfTwo(-128), {0x01, 0, 0, 0, 0, 0}},
      {"largest", PowerOfTwo(127) - PowerOfTwo(87), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"negative zero stores as zero", -ExtendedFromInt(0), {0, 0, 0, 0, 0, 0}},
      {"carry into the exponent", ExtendedFromInt(2) - PowerOfTwo(-62), {0x82, 0, 0, 0, 0, 0}},
  };
  for (const StoreCase& c : cases) {
    EXPECT_EQ(Real48Bytes(StoreReal48(c.value)), c.stored) << c.why;
  }
}

TEST_F(Numbers, Real48BytesRoundTrip) {
  const Bytes samples[] = {{0x8A, 0xF5, 0xE0, 0x1B, 0x91, 0x68},
                           {0x01, 0, 0, 0, 0, 0},
                           {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  for (const Bytes& b : samples) {
    Real48 r = FromBytes(b);
    EXPECT_EQ(Real48Bytes(r), b);
    EXPECT_EQ(Real48Bytes(StoreReal48(LoadReal48(r))), b);
  }
  // Any bytes with a zero exponent load as +0.
  EXPECT_TRUE(IsZero(LoadReal48(FromBytes({0, 1, 2, 3, 4, 0x85}))));
  EXPECT_FALSE(SignBit(LoadReal48(FromBytes({0, 1, 2, 3, 4, 0x85}))));
}

TEST_F(Numbers, StoreReal48OverflowEndsTheRun) {
  EXPECT_EXIT(StoreReal48(PowerOfTwo(127) - PowerOfTwo(86)), ::testing::ExitedWithCode(205), "");
  EXPECT_EXIT(StoreReal48(-PowerOfTwo(130)), ::testing::ExitedWithCode(205), "");
}

struct FormatCase {
  const char* why;
  Extended value;
  const char* text;
};

TEST_F(Numbers, FormatRealText) {
  const FormatCase cases[] = {
      {"0.35 stored", LoadReal48(StoreReal48(Ratio(35, 100))), " 3.49999999999909E-0001"},
      {"its negation", -LoadReal48(StoreReal48(Ratio(35, 100))), "-3.49999999999909E-0001"},
      {"0.03 stored", LoadReal48(StoreReal48(Ratio(3, 100))), " 3.00000000000011E-0002"},
      {"1.6 stored", LoadReal48(StoreReal48(Ratio(16, 10))), " 1.60000000000036E+0000"},
      {"1.3 stored", LoadReal48(StoreReal48(Ratio(13, 10))), " 1.29999999999927E+0000"},
      {"one", ExtendedFromInt(1), " 1.00000000000000E+0000"},
      {"ninety", ExtendedFromInt(90), " 9.00000000000000E+0001"},
      {"forty", ExtendedFromInt(40), " 4.00000000000000E+0001"},
      {"zero", ExtendedFromInt(0), " 0.00000000000000E+0000"},
      {"negative zero keeps its sign", ExtendedFromInt(0) / ExtendedFromInt(-3),
       "-0.00000000000000E+0000"},
      {"carry out of the first digit", Ratio(9999999999999995, 1000000000000000),
       " 1.00000000000000E+0001"},
      {"carry from ten minus one unit", ExtendedFromInt(10) - PowerOfTwo(-60),
       " 1.00000000000000E+0001"},
      {"two-stage rounding 154 -> 155", LoadReal48(FromBytes({0x8A, 0xF5, 0xE0, 0x1B, 0x91, 0x68})),
       " 9.30267326583155E+0002"},
      {"two-stage rounding 385 -> 386", LoadReal48(FromBytes({0x84, 0xEF, 0x4A, 0x59, 0x47, 0x31})),
       " 1.10799191405386E+0001"},
      {"two-stage rounding 147 -> 148", LoadReal48(FromBytes({0x7D, 0x96, 0x05, 0x83, 0x1E, 0x37})),
       " 8.94136653976148E-0002"},
      {"smallest Real48", LoadReal48(FromBytes({0x01, 0, 0, 0, 0, 0})), " 2.93873587705572E-0039"},
      {"largest Real48", LoadReal48(FromBytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})),
       " 1.70141183460314E+0038"},
      {"largest extended", kLargest, " 1.18973149535723E+4932"},
      {"a denormal extended", ExtendedFromBits({false, 0, 1}), " 3.64519953188247E-4951"},
      {"infinity", kInfinity, "                    INF"},
      {"minus infinity", -kInfinity, "                   -INF"},
      {"not a number", kNaN, "                    NAN"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(FormatReal(c.value), c.text) << c.why;
  }
}

TEST_F(Numbers, RoundToIntTiesToEven) {
  const std::pair<Extended, int32_t> cases[] = {
      {Ratio(5, 2), 2},
      {Ratio(7, 2), 4},
      {Ratio(-5, 2), -2},
      {Ratio(-1, 2), 0},
      {Ratio(15707963, 10000), 1571},
      {ExtendedFromInt(-2147483648LL) - Ratio(1, 2), -2147483647 - 1},
      {ExtendedFromInt(2147483647LL) + Ratio(1, 4), 2147483647},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(RoundToInt(value), expected);
}

TEST_F(Numbers, RoundToIntOutOfRangeEndsTheRun) {
  EXPECT_EXIT(RoundToInt(ExtendedFromInt(2147483647LL) + Ratio(1, 2)),
              ::testing::ExitedWithCode(207), "");
  EXPECT_EXIT(RoundToInt(ExtendedFromInt(-2147483649LL)), ::testing::ExitedWithCode(207), "");
}

TEST_F(Numbers, ArithmeticFaultsEndTheRun) {
  EXPECT_EXIT(ExtendedFromInt(1) / ExtendedFromInt(0), ::testing::ExitedWithCode(200), "");
  EXPECT_EXIT(ExtendedFromInt(0) / ExtendedFromInt(0), ::testing::ExitedWithCode(207), "");
  Extended huge = kLargest;
  EXPECT_EXIT(huge * ExtendedFromInt(2), ::testing::ExitedWithCode(205), "");
  EXPECT_EXIT(huge + huge, ::testing::ExitedWithCode(205), "");
}

TEST_F(Numbers, RuntimeErrorReportLine) {
  char line[32];
  FormatRuntimeErrorReport(3, {0x0004, 0x00B0}, line);
  EXPECT_STREQ(line, "Runtime error 003 at 0004:00B0.");
  FormatRuntimeErrorReport(207, {0xABCD, 0x0001}, line);
  EXPECT_STREQ(line, "Runtime error 207 at ABCD:0001.");
}

TEST_F(Numbers, SineAndCosineAtZeroAreExact) {
  Extended zero = ExtendedFromInt(0);
  Extended minusZero = -zero;
  EXPECT_TRUE(IsZero(Sin(zero)) && !SignBit(Sin(zero)));
  EXPECT_TRUE(IsZero(Sin(minusZero)) && SignBit(Sin(minusZero)));
  EXPECT_TRUE(Cos(zero) == ExtendedFromInt(1));
  EXPECT_TRUE(Cos(minusZero) == ExtendedFromInt(1));
  Extended x = Ratio(7, 10);
  EXPECT_TRUE(Sin(-x) == -Sin(x));
  EXPECT_TRUE(Cos(-x) == Cos(x));
}

// Units in the last place between two extended values of the same sign.
int64_t UlpsApart(Extended a, Extended b) {
  // Counted in units of the smaller value's last place; for values this
  // close the difference is exact.
  const int exponent = std::min(BinaryExponent(a), BinaryExponent(b));
  return IntegralToInt64(RoundToIntegral(Abs(a - b) / PowerOfTwo(exponent - 63)));
}

TEST_F(Numbers, SineAndCosineAreAccurateToTheLastBits) {
  // Against the C library's long double functions, which are correctly
  // rounded to within one unit; angles as wide as a tree's ever get.
  int64_t worst = 0;
  uint32_t seed = 12345;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    long double x = (static_cast<long double>(seed) / 4294967296.0L - 0.5L) * 200.0L;
    if (i % 10 == 0) x *= 1e6L;
    Extended ours = FromLongDouble(x);
    for (auto [mine, theirs] : {std::pair{Sin(ours), sinl(x)}, std::pair{Cos(ours), cosl(x)}}) {
      if (std::fabs(theirs) < 1e-3L) continue;  // near a zero the absolute error counts
      worst = std::max(worst, UlpsApart(mine, FromLongDouble(theirs)));
    }
  }
  EXPECT_LE(worst, 4);
}

struct AngleCase {
  const char* why;
  Real48 (*convert)(Real48);
  Bytes input;
  Bytes stored;
  const char* text;
};

TEST_F(Numbers, AngleConversions) {
  const AngleCase cases[] = {
      {"90 degrees",
       DegToRad,
       {0x87, 0, 0, 0, 0, 0x34},
       {0x81, 0x21, 0xA2, 0xDA, 0x0F, 0x49},
       " 1.57079632679415E+0000"},
      {"40 degrees",
       DegToRad,
       {0x86, 0, 0, 0, 0, 0x20},
       {0x80, 0x3A, 0x57, 0xC2, 0xB8, 0x32},
       " 6.98131700797603E-0001"},
      // The product lies close enough to a rounding boundary that the
      // constant's last bit decides the stored value.
      {"0.579905145 radians",
       RadToDeg,
       {0x80, 0x8F, 0xE0, 0xA9, 0x74, 0x14},
       {0x86, 0xE9, 0x4C, 0x8B, 0xE7, 0x04},
       " 3.32261173264706E+0001"},
  };
  for (const AngleCase& c : cases) {
    const Real48 converted = c.convert(FromBytes(c.input));
    EXPECT_EQ(Real48Bytes(converted), c.stored) << c.why;
    EXPECT_EQ(FormatReal(LoadReal48(converted)), c.text) << c.why;
  }
  Real48 right = StoreReal48(ExtendedFromInt(90));
  Real48 forty = StoreReal48(ExtendedFromInt(40));
  EXPECT_TRUE(LoadReal48(RadToDeg(DegToRad(right))) == ExtendedFromInt(90));
  EXPECT_TRUE(LoadReal48(RadToDeg(DegToRad(forty))) == ExtendedFromInt(40));
}

// A leaf's rotation takes each direction component's degrees from its
// fields in integers; they must be the bits of the conversion itself: over
// random significands of every binade it works on and a little beyond on
// either side, significands on the stores' ties and carries (the 41st bit
// alone, all ones), and the zeros and non-normal values left to the
// conversion.
TEST_F(Numbers, StoredDegreesFieldsAreTheConversion) {
  const auto check = [](Extended radians) {
    const ExtendedBits want = BitsOf(LoadReal48(RadToDeg(StoreReal48(radians))));
    const ExtendedBits got = StoredDegreesFields(radians);
    const ExtendedBits in = BitsOf(radians);
    ASSERT_TRUE(SameBits(got, want)) << std::hex << "exponent " << in.exponent << " significand "
                                     << in.significand << " sign " << in.negative;
  };
  std::mt19937_64 random(4004);
  for (int exponent = -140; exponent <= 110; ++exponent) {
    const uint16_t field = static_cast<uint16_t>(exponent + kExtendedBias);
    for (bool negative : {false, true}) {
      const uint64_t hard[] = {1ULL << 63,
                               ~0ULL,
                               (1ULL << 63) | (1ULL << 23),
                               (1ULL << 63) | ((1ULL << 24) - 1),
                               ~0ULL << 24,
                               (~0ULL << 24) | (1ULL << 23),
                               0xE52EE0D31E0FBDC4ULL};
      for (uint64_t significand : hard) check(ExtendedFromBits({negative, field, significand}));
      for (int i = 0; i < 2000; ++i) {
        check(ExtendedFromBits({negative, field, random() | (1ULL << 63)}));
      }
    }
  }
  // Values as the grower forms them: sines, cosines and their products.
  for (int i = 0; i < 200000; ++i) {
    const SineAndCosine a = SinCos(Ratio(static_cast<int64_t>(random() % 6283186), 1000000));
    const SineAndCosine b = SinCos(Ratio(static_cast<int64_t>(random() % 6283186), 1000000));
    check(a.sin);
    check(a.cos * b.cos);
  }
  check(ExtendedFromInt(0));
  check(-ExtendedFromInt(0));
  check(ExtendedFromBits({false, 0, 1}));
  check(ExtendedFromBits({true, 0, 1ULL << 62}));
}

// The views' range check passes a product by its operands' exponent fields
// alone; wherever it does, the rounded product must be at most that power
// of two: over the pairs of fields on either side of the bound (random
// significands, and all ones, whose product rounds up onto the power),
// zeros, denormals and infinities.
TEST_F(Numbers, ProductBoundByExponentFields) {
  std::mt19937_64 random(2147483647);
  const int power = 30;
  const Extended bound = PowerOfTwo(power);
  const auto check = [&](ExtendedBits a, ExtendedBits b) {
    if (!ProductAtMostPowerOfTwo(a, b, power)) return;
    const Extended product = raw::Multiply(ExtendedFromBits(a), ExtendedFromBits(b));
    EXPECT_TRUE(Abs(product) <= bound) << std::hex << a.exponent << " " << a.significand << " x "
                                       << b.exponent << " " << b.significand;
  };
  int passed = 0;
  for (int ea = -80; ea <= 80; ++ea) {
    for (int eb = power - 4 - ea; eb <= power + 2 - ea; ++eb) {
      const uint16_t fa = static_cast<uint16_t>(ea + kExtendedBias);
      const uint16_t fb = static_cast<uint16_t>(eb + kExtendedBias);
      passed += ProductAtMostPowerOfTwo({false, fa, 0}, {false, fb, 0}, power);
      check({false, fa, ~0ULL}, {true, fb, ~0ULL});
      for (int i = 0; i < 50; ++i) {
        check({(i & 1) != 0, fa, random() | (1ULL << 63)}, {false, fb, random() | (1ULL << 63)});
      }
    }
  }
  EXPECT_GT(passed, 0);
  const ExtendedBits infinity{false, 0x7FFF, 1ULL << 63};
  const ExtendedBits zero{};
  const ExtendedBits denormal{false, 0, ~0ULL >> 1};
  EXPECT_FALSE(ProductAtMostPowerOfTwo(infinity, zero, power));
  EXPECT_FALSE(ProductAtMostPowerOfTwo(zero, infinity, power));
  EXPECT_TRUE(ProductAtMostPowerOfTwo(zero, {false, 0x7FFE, ~0ULL}, power));
  check(denormal, {false, 0x7FFE, ~0ULL});
  check(zero, {false, 0x7FFE, ~0ULL});
}

TEST_F(Numbers, RandomStream) {
  RandomSeed = 301275;
  EXPECT_EQ(RandomBelow(300), 297);
  EXPECT_EQ(RandomSeed, 4257212488u);
  EXPECT_EQ(RandomBelow(1571), 655);
  EXPECT_EQ(RandomSeed, 1791273321u);
  EXPECT_EQ(RandomBelow(1571), 101);
  EXPECT_EQ(RandomSeed, 276394766u);

  // The draw takes the whole 32-bit state: from its top 16 bits alone this
  // state (8000FFFFh) would give 32767.
  RandomSeed = 1982705254;
  EXPECT_EQ(RandomBelow(65535), 32768);
  EXPECT_EQ(RandomSeed, 0x8000FFFFu);

  RandomSeed = 0;
  EXPECT_EQ(RandomBelow(65535), 0);
  EXPECT_EQ(RandomSeed, 1u);
  RandomBelow(7);
  EXPECT_EQ(RandomSeed, 134775814u);

  RandomSeed = static_cast<uint32_t>(-1);
  RandomBelow(0);
  EXPECT_EQ(RandomSeed, 4160191484u);

  // The top state gives n - 1. The state before it solves
  // s * 134775813 + 1 = 2^32 - 1 (mod 2^32), by the multiplier's inverse
  // (Newton's iteration doubles the correct low bits each step).
  uint32_t inverse = 1;
  for (int i = 0; i < 5; ++i) inverse *= 2 - 134775813u * inverse;
  RandomSeed = (0xFFFFFFFFu - 1u) * inverse;
  EXPECT_EQ(RandomBelow(65535), 65534);
  EXPECT_EQ(RandomSeed, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace sylvaxis
