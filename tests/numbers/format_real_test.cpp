/*
 * Checks the decimal text FormatReal gives for extended values against a table of exact strings.
 * Some inputs are extended arithmetic results or raw bit patterns; others pass through Real48,
 * whose shorter significand shows in the digits, as in 0.35 printing as 3.49999999999909E-0001.
 * The fixture sets the arithmetic mode before the table is computed.
 */
#include "numbers/format_real.h"

#include <gtest/gtest.h>

#include "numbers/real48.h"
#include "support/extended_values.h"

namespace sylvaxis {
namespace {

using testing::FromBytes;
using testing::kInfinity;
using testing::kLargest;
using testing::kNaN;
using testing::PowerOfTwo;
using testing::Ratio;

class FormattedReal : public ::testing::Test {
 protected:
  void SetUp() override { SetArithmeticMode(); }
};

struct FormatCase {
  const char* why;
  Extended value;
  // Each expected text is 23 characters wide: the first column holds a minus or a blank, the
  // exponent has four digits, and INF and NAN are right-aligned.
  const char* text;
};

TEST_F(FormattedReal, FormatRealText) {
  // Local to the body so that its divisions run after SetUp. In the 154 -> 155 case the value is
  // 9.302673265831544995...E2: one rounding to 14 decimals would end in 154, but rounding first to
  // 18 digits gives ...154500, which then goes up to 155.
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
    // A mismatch doesn't stop the loop, so the label tells which rows failed.
    EXPECT_EQ(FormatReal(c.value), c.text) << c.why;
  }
}

}  // namespace
}  // namespace sylvaxis
