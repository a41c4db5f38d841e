#include "numbers/angles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "numbers/format_real.h"
#include "support/extended_values.h"

namespace sylvaxis {
namespace {

using testing::Bytes;
using testing::FromBytes;
using testing::Ratio;
using testing::SameBits;

class Angles : public ::testing::Test {
 protected:
  void SetUp() override { SetArithmeticMode(); }
};

struct AngleCase {
  const char* why;
  Real48 (*convert)(Real48);
  Bytes input;
  Bytes stored;
  const char* text;
};

TEST_F(Angles, AngleConversions) {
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
TEST_F(Angles, StoredDegreesFieldsAreTheConversion) {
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

}  // namespace
}  // namespace sylvaxis
