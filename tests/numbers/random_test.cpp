#include "numbers/random.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "numbers/extended.h"

namespace sylvaxis {
namespace {

// The random stream these tests draw from.
uint32_t RandomSeed = 0;

class Random : public ::testing::Test {
 protected:
  void SetUp() override { SetArithmeticMode(); }
};

TEST_F(Random, RandomStream) {
  RandomSeed = 301275;
  EXPECT_EQ(RandomBelow(RandomSeed, 300), 297);
  EXPECT_EQ(RandomSeed, 4257212488u);
  EXPECT_EQ(RandomBelow(RandomSeed, 1571), 655);
  EXPECT_EQ(RandomSeed, 1791273321u);
  EXPECT_EQ(RandomBelow(RandomSeed, 1571), 101);
  EXPECT_EQ(RandomSeed, 276394766u);

  // The draw takes the whole 32-bit state: from its top 16 bits alone this
  // state (8000FFFFh) would give 32767.
  RandomSeed = 1982705254;
  EXPECT_EQ(RandomBelow(RandomSeed, 65535), 32768);
  EXPECT_EQ(RandomSeed, 0x8000FFFFu);

  RandomSeed = 0;
  EXPECT_EQ(RandomBelow(RandomSeed, 65535), 0);
  EXPECT_EQ(RandomSeed, 1u);
  RandomBelow(RandomSeed, 7);
  EXPECT_EQ(RandomSeed, 134775814u);

  RandomSeed = static_cast<uint32_t>(-1);
  RandomBelow(RandomSeed, 0);
  EXPECT_EQ(RandomSeed, 4160191484u);

  // The top state gives n - 1. The state before it solves
  // s * 134775813 + 1 = 2^32 - 1 (mod 2^32), by the multiplier's inverse
  // (Newton's iteration doubles the correct low bits each step).
  uint32_t inverse = 1;
  for (int i = 0; i < 5; ++i) inverse *= 2 - 134775813u * inverse;
  RandomSeed = (0xFFFFFFFFu - 1u) * inverse;
  EXPECT_EQ(RandomBelow(RandomSeed, 65535), 65534);
  EXPECT_EQ(RandomSeed, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace sylvaxis
