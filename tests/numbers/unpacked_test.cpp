#include "numbers/unpacked.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "support/extended_values.h"

namespace sylvaxis {
namespace {

using testing::PowerOfTwo;

class UnpackedFields : public ::testing::Test {
 protected:
  void SetUp() override { SetArithmeticMode(); }
};

// The views' range check passes a product by its operands' exponent fields
// alone; wherever it does, the rounded product must be at most that power
// of two: over the pairs of fields on either side of the bound (random
// significands, and all ones, whose product rounds up onto the power),
// zeros, denormals and infinities.
TEST_F(UnpackedFields, ProductBoundByExponentFields) {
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

}  // namespace
}  // namespace sylvaxis
