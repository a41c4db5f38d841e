#include "params/number_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "numbers/real48.h"

namespace sylvaxis {
namespace {

using Bytes = std::array<uint8_t, 6>;

constexpr Bytes kZero = {0, 0, 0, 0, 0, 0};
constexpr Bytes kHalf = {0x80, 0, 0, 0, 0, 0};
constexpr Bytes kFive = {0x83, 0, 0, 0, 0, 0x20};

struct RealCase {
  std::string text;
  Bytes stored;
};

// What a real-valued key ends up holding: the text read, then stored.
Bytes Stored(const std::string& text) {
  return Real48Bytes(StoreReal48(RealFromText(text)));
}

TEST(RealFromText, ReadsTheNumberSyntaxAndGivesZeroForAnythingElse) {
  const RealCase cases[] = {
      {"0.5", kHalf},
      {"+.5", kHalf},
      {"5.", kFive},
      {"5e-1", kHalf},
      {"5E+2", {0x89, 0, 0, 0, 0, 0x7A}},
      {"  5", kFive},
      {"-0.5", {0x80, 0, 0, 0, 0, 0x80}},
      {"5.e1", {0x86, 0, 0, 0, 0, 0x48}},  // 50
      {"0005E01", {0x86, 0, 0, 0, 0, 0x48}},
      {".", kZero},  // a point alone is a number: 0
      {"5 ", kZero},
      {"\t5", kZero},
      {"+ 5", kZero},
      {"0,5", kZero},
      {"5e", kZero},
      {"5e+", kZero},
      {"e5", kZero},
      {"+", kZero},
      {"1.2.3", kZero},
      {"", kZero},
  };
  for (const RealCase& c : cases) EXPECT_EQ(Stored(c.text), c.stored) << '"' << c.text << '"';
}

// The decimal texts of the defaults must reach exactly the stored defaults,
// digit by digit and with the formatter's powers of ten.
TEST(RealFromText, DecimalTextsOfTheDefaultsGiveTheirStoredValues) {
  const RealCase cases[] = {
      {"0.35", {0x7F, 0x33, 0x33, 0x33, 0x33, 0x33}},
      {"35e-2", {0x7F, 0x33, 0x33, 0x33, 0x33, 0x33}},
      {"0.03", {0x7B, 0x29, 0x5C, 0x8F, 0xC2, 0x75}},
      {"1.6", {0x81, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}},
      {"1.3", {0x81, 0x66, 0x66, 0x66, 0x66, 0x26}},
      {"1.0", {0x81, 0, 0, 0, 0, 0}},
      {"90", {0x87, 0, 0, 0, 0, 0x34}},
      {"40", {0x86, 0, 0, 0, 0, 0x20}},
  };
  for (const RealCase& c : cases) EXPECT_EQ(Stored(c.text), c.stored) << '"' << c.text << '"';
}

// Beyond the extended range a text is no number (0, no fault); within it but
// beyond Real48 it is a number, which the store then refuses.
TEST(RealFromText, RangeLimits) {
  EXPECT_TRUE(IsZero(RealFromText("2e4932")));
  EXPECT_FALSE(IsZero(RealFromText("1e4932")));
  EXPECT_TRUE(IsZero(RealFromText("1e4999")));
  EXPECT_TRUE(IsZero(RealFromText("0.5e99999999999999999999")));
  EXPECT_TRUE(IsZero(RealFromText("5e-99999999999999999999")));
  EXPECT_EQ(Stored("1e-40"), kZero);  // below the smallest Real48
  EXPECT_EQ(Stored("1e38")[0], 0xFF);
}

struct WholeCase {
  std::string text;
  int32_t value;
};

TEST(WholeFromText, ReadsDecimalAndHexadecimalAndGivesZeroForAnythingElse) {
  const WholeCase cases[] = {
      {"5", 5},
      {"-7", -7},
      {"259", 259},
      {"+5", 5},
      {"  5", 5},
      {"$1F", 31},
      {"$fF", 255},
      {"$FF", 255},
      {"$A", 10},  // the first letter digit, in either case
      {"$a", 10},
      {"+$1f", 31},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"-$FFFFFFFF", 1},
      {"$000000001F", 31},  // leading zeros are not significant bits
      {"-$80000000", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"$100000000", 0},
      {"3.0", 0},
      {"1e3", 0},
      {"5 ", 0},
      {"\t5", 0},
      {"- 5", 0},
      {"--5", 0},
      {"$-5", 0},
      {"$G", 0},
      {"5$", 0},
      {"$", 0},
      {"-", 0},
      {"", 0},
  };
  for (const WholeCase& c : cases) {
    EXPECT_EQ(WholeFromText(c.text), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace sylvaxis
