/*
 * Checks that each kPowerTable entry matches, bit for bit, what strtold gives for the same power
 * of ten.
 */
#include "numbers/power_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/extended_values.h"

namespace sylvaxis {
namespace {

using testing::LongDoubleBits;
using testing::SameBits;

class PowerTable : public ::testing::Test {
 protected:
  void SetUp() override { SetArithmeticMode(); }
};

TEST_F(PowerTable, PowerTableIsTheNearestExtendedValues) {
  // glibc's strtold rounds correctly, an independent check of the generator.
  for (int k = 0; k < kPowerTableSize; ++k) {
    // The exponent doubles with each entry: k = 0 gives "1e8", k = 1 gives "1e16".
    std::string text = "1e" + std::to_string(8 << k);
    EXPECT_TRUE(SameBits(BitsOf(ExtendedFromBits(kPowerTable[k])),
                         LongDoubleBits(std::strtold(text.c_str(), nullptr))))
        << text;
  }
}

}  // namespace
}  // namespace sylvaxis
