/*
 * Checks the six-byte real format: how extended values round into it, the ends of its range,
 * byte-exact round trips and the fault on overflow. Stored bytes begin with the binary exponent
 * plus 129 and end with the top of the significand, whose highest bit holds the sign. The cases
 * are built inside the test bodies, so their arithmetic runs after SetUp.
 */
#include "numbers/real48.h"

#include <gtest/gtest.h>

#include "support/extended_values.h"
#include "support/fault_support.h"

namespace sylvaxis {
namespace {

using testing::Bytes;
using testing::FromBytes;
using testing::PowerOfTwo;
using testing::Ratio;

class SixByteReal : public ::testing::Test {
 protected:
  void SetUp() override { SetArithmeticMode(); }
};

struct StoreCase {
  const char* why;
  Extended value;
  Bytes stored;
};

TEST_F(SixByteReal, StoreReal48RoundsOnTheFortyFirstBit) {
  // 90 is 1.40625 x 2^6: the first byte is 6 + 129 = 0x87, the last 0.40625 x 128 = 0x34, with the
  // leading 1 left out.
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

TEST_F(SixByteReal, Real48BytesRoundTrip) {
  const Bytes samples[] = {{0x8A, 0xF5, 0xE0, 0x1B, 0x91, 0x68},
                           {0x01, 0, 0, 0, 0, 0},
                           {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  for (const Bytes& b : samples) {
    Real48 r = FromBytes(b);
    EXPECT_EQ(Real48Bytes(r), b);
    // Holds only for a nonzero first byte, since any other loads as zero.
    EXPECT_EQ(Real48Bytes(StoreReal48(LoadReal48(r))), b);
  }
  // Any bytes with a zero exponent load as +0.
  EXPECT_TRUE(IsZero(LoadReal48(FromBytes({0, 1, 2, 3, 4, 0x85}))));
  // 0x85 has the sign bit set, yet the zero must be positive.
  EXPECT_FALSE(SignBit(LoadReal48(FromBytes({0, 1, 2, 3, 4, 0x85}))));
}

TEST_F(SixByteReal, StoreReal48OverflowEndsTheRun) {
  // One unit here is 2^87, so this is a tie that rounds up to 2^127, out of range.
  EXPECT_EQ(testing::FaultCodeOf([] { StoreReal48(PowerOfTwo(127) - PowerOfTwo(86)); }), 205);
  EXPECT_EQ(testing::FaultCodeOf([] { StoreReal48(-PowerOfTwo(130)); }), 205);
}

}  // namespace
}  // namespace sylvaxis
