#include "numbers/extended.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "support/extended_values.h"
#include "support/fault_support.h"

namespace sylvaxis {
namespace {

using testing::FromLongDouble;
using testing::kLargest;
using testing::PowerOfTwo;
using testing::Ratio;

class ExtendedArithmetic : public ::testing::Test {
 protected:
  void SetUp() override { SetArithmeticMode(); }
};

// The sine and the cosine alone, as the grower never asks for them: it takes
// both at once.
Extended Sin(Extended x) {
  return SinCos(x).sin;
}
Extended Cos(Extended x) {
  return SinCos(x).cos;
}

TEST_F(ExtendedArithmetic, ArithmeticModeKeepsAllSixtyFourBits) {
  Extended one = ExtendedFromInt(1);
  EXPECT_FALSE(one + PowerOfTwo(-63) == one);
  // Ties go to even: 1 + 2^-64 is halfway between 1 and 1 + 2^-63.
  EXPECT_TRUE(one + PowerOfTwo(-64) == one);
  EXPECT_TRUE(one + PowerOfTwo(-63) + PowerOfTwo(-64) == one + PowerOfTwo(-62));
}

TEST_F(ExtendedArithmetic, RoundToIntTiesToEven) {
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

TEST_F(ExtendedArithmetic, RoundToIntOutOfRangeEndsTheRun) {
  EXPECT_EQ(testing::FaultCodeOf([] { RoundToInt(ExtendedFromInt(2147483647LL) + Ratio(1, 2)); }),
            207);
  EXPECT_EQ(testing::FaultCodeOf([] { RoundToInt(ExtendedFromInt(-2147483649LL)); }), 207);
}

TEST_F(ExtendedArithmetic, ArithmeticFaultsEndTheRun) {
  EXPECT_EQ(testing::FaultCodeOf([] { (void)(ExtendedFromInt(1) / ExtendedFromInt(0)); }), 200);
  EXPECT_EQ(testing::FaultCodeOf([] { (void)(ExtendedFromInt(0) / ExtendedFromInt(0)); }), 207);
  Extended huge = kLargest;
  EXPECT_EQ(testing::FaultCodeOf([&] { (void)(huge * ExtendedFromInt(2)); }), 205);
  EXPECT_EQ(testing::FaultCodeOf([&] { (void)(huge + huge); }), 205);
}

TEST_F(ExtendedArithmetic, SineAndCosineAtZeroAreExact) {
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

TEST_F(ExtendedArithmetic, SineAndCosineAreAccurateToTheLastBits) {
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

}  // namespace
}  // namespace sylvaxis
