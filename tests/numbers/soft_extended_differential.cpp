// The software extended type against the x87 unit, side by side in one
// binary: every operation the program's Extended is built on, on the hard
// operands (ties, the denormal boundary, overflow and underflow, signed
// zeros, infinities and NaNs, exact results) and on millions of random ones,
// must give the unit's result bit for bit. The unit is reached through long
// double, which is its format on x86 in every build, whichever type the
// program itself is built with.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "numbers/soft_extended.h"

#if defined(__x86_64__) || defined(__i386__)

namespace sylvaxis::soft {
namespace {

SoftExtended Make(bool negative, uint16_t exponent, uint64_t significand) {
  return FromBits({negative, exponent, significand});
}

long double ToUnit(SoftExtended v) {
  long double x = 0;
  std::memcpy(&x, &v.significand, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&x) + 8, &v.top, 2);
  return x;
}
SoftExtended FromUnit(long double x) {
  SoftExtended v;
  std::memcpy(&v.significand, &x, 8);
  std::memcpy(&v.top, reinterpret_cast<const unsigned char*>(&x) + 8, 2);
  return v;
}

std::string Hex(SoftExtended v) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X:%016llX", v.top,
                static_cast<unsigned long long>(v.significand));
  return text;
}

bool Same(SoftExtended a, SoftExtended b) {
  return a.top == b.top && a.significand == b.significand;
}

// The unit's own rounding to an integral value and its store to a 64-bit
// integer, both by the rounding control (nearest, ties to even).
long double UnitRoundToIntegral(long double x) {
  long double r;
  asm("frndint" : "=t"(r) : "0"(x));
  return r;
}
int64_t UnitToInt64(long double x) {
  int64_t n;
  asm("fistpll %0" : "=m"(n) : "t"(x) : "st");
  return n;
}

// The arithmetic mode of the program: precision control at 64 bits,
// rounding to nearest, every exception masked.
class SoftExtendedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint16_t control = 0x037F;
    asm volatile("fldcw %0" : : "m"(control));
  }
};

struct Operation {
  const char* name;
  SoftExtended (*soft)(SoftExtended, SoftExtended);
  long double (*unit)(long double, long double);
};
const Operation kOperations[] = {
    {"+", [](SoftExtended a, SoftExtended b) { return Add(a, b); },
     [](long double a, long double b) { return a + b; }},
    {"-", [](SoftExtended a, SoftExtended b) { return Subtract(a, b); },
     [](long double a, long double b) { return a - b; }},
    {"*", [](SoftExtended a, SoftExtended b) { return Multiply(a, b); },
     [](long double a, long double b) { return a * b; }},
    {"/", [](SoftExtended a, SoftExtended b) { return Divide(a, b); },
     [](long double a, long double b) { return a / b; }},
};

struct Comparison {
  const char* name;
  bool (*soft)(SoftExtended, SoftExtended);
  bool (*unit)(long double, long double);
};
const Comparison kComparisons[] = {
    {"==", [](SoftExtended a, SoftExtended b) { return Equal(a, b); },
     [](long double a, long double b) { return a == b; }},
    {"<", [](SoftExtended a, SoftExtended b) { return Less(a, b); },
     [](long double a, long double b) { return a < b; }},
    {"<=", [](SoftExtended a, SoftExtended b) { return LessOrEqual(a, b); },
     [](long double a, long double b) { return a <= b; }},
};

// Runs every operation and comparison on (a, b); the first few differences
// are reported with their operands, and the test fails on any.
class Differences {
 public:
  explicit Differences(std::string where) : where_(std::move(where)) {}
  ~Differences() { EXPECT_EQ(count_, 0u) << where_ << ": results that differ from the unit's"; }

  void Check(SoftExtended a, SoftExtended b) {
    for (const Operation& op : kOperations) {
      const SoftExtended soft = op.soft(a, b);
      const SoftExtended unit = FromUnit(op.unit(ToUnit(a), ToUnit(b)));
      if (!Same(soft, unit)) Report(Hex(a) + " " + op.name + " " + Hex(b), Hex(soft), Hex(unit));
    }
    for (const Comparison& cmp : kComparisons) {
      const bool soft = cmp.soft(a, b);
      const bool unit = cmp.unit(ToUnit(a), ToUnit(b));
      if (soft != unit) {
        Report(Hex(a) + " " + cmp.name + " " + Hex(b), soft ? "true" : "false",
               unit ? "true" : "false");
      }
    }
  }
  void Report(const std::string& what, const std::string& soft, const std::string& unit) {
    if (count_++ < 10)
      ADD_FAILURE() << where_ << ": " << what << " = " << soft << ", unit " << unit;
  }

 private:
  std::string where_;
  uint64_t count_ = 0;
};

// The operands where rounding and range are decided, each of either sign.
std::vector<SoftExtended> HardOperands() {
  const uint64_t lead = 1ULL << 63;
  const std::vector<SoftExtended> magnitudes = {
      Make(false, 0, 0),          // zero
      Make(false, 0, 1),          // the smallest denormal
      Make(false, 0, 3),          // odd denormals: halves tie
      Make(false, 0, lead - 1),   // the largest denormal
      Make(false, 0, lead >> 1),  // a denormal power of two
      Make(false, 1, lead),       // the smallest normal
      Make(false, 1, lead | 1),   // just above it
      Make(false, 2, lead),       // twice it
      Make(false, 63, lead | 1),  // products near the boundary
      Make(false, 16383 - 8000, lead | (lead >> 1)),
      Make(false, 16383, lead),                    // 1
      Make(false, 16383, lead | 1),                // 1 + one unit
      Make(false, 16382, ~0ULL),                   // 1 - half a unit
      Make(false, 16383, lead | (lead >> 1)),      // 1.5
      Make(false, 16384, lead | (lead >> 1)),      // 3
      Make(false, 16383 - 64, lead),               // half a unit of 1: a tie
      Make(false, 16383 - 64, lead | 1),           // just above the tie
      Make(false, 16383 - 65, ~0ULL),              // just below the tie
      Make(false, 16383 - 63, lead),               // one unit of 1
      Make(false, 16383 + 63, ~0ULL),              // 2^64 - 1
      Make(false, 16383 + 8000, ~0ULL),            // products near overflow
      Make(false, 0x7FFD, ~0ULL),                  // half the largest
      Make(false, 0x7FFE, lead),                   // the largest power of two
      Make(false, 0x7FFE, ~0ULL),                  // the largest finite
      Make(false, 0x7FFF, lead),                   // infinity
      Make(false, 0x7FFF, 0xC000000000000000ULL),  // a quiet NaN
      Make(false, 0x7FFF, 0xC000000000000123ULL),  // one with a payload
      Make(false, 0x7FFF, 0x8000000000000456ULL),  // a signaling NaN
  };
  std::vector<SoftExtended> operands;
  for (const SoftExtended& v : magnitudes) {
    operands.push_back(v);
    operands.push_back(Negate(v));
  }
  return operands;
}

TEST_F(SoftExtendedTest, EveryPairOfHardOperands) {
  Differences differences("hard operands");
  const std::vector<SoftExtended> operands = HardOperands();
  for (const SoftExtended& a : operands) {
    for (const SoftExtended& b : operands) differences.Check(a, b);
  }
}

// The cases the rounding turns on, named, with the unit's result spelt out
// as well: the table above runs them all against the unit, and these hold
// the software type to what the format means even where both could agree
// on something else.
TEST_F(SoftExtendedTest, NamedCasesGiveTheFormatsResults) {
  const uint64_t lead = 1ULL << 63;
  const SoftExtended one = FromInt(1);
  const SoftExtended smallestNormal = Make(false, 1, lead);
  const SoftExtended smallestDenormal = Make(false, 0, 1);
  const SoftExtended largest = Make(false, 0x7FFE, ~0ULL);
  struct Case {
    const char* why;
    SoftExtended result;
    SoftExtended expected;
  };
  const Case cases[] = {
      {"1 + 2^-64 ties to even: 1", Add(one, Make(false, 16383 - 64, lead)), one},
      {"1 + 3 x 2^-64 rounds up", Add(one, Make(false, 16383 - 63, lead | (lead >> 1))),
       Make(false, 16383, lead | 2)},
      {"(1 + 2^-63) + 2^-64 ties to even: up",
       Add(Make(false, 16383, lead | 1), Make(false, 16383 - 64, lead)),
       Make(false, 16383, lead | 2)},
      {"1 - 2^-65 ties to even: 1", Subtract(one, Make(false, 16383 - 65, lead)), one},
      {"(2^64 - 1)^2 = 2^128 - 2^65 + 1 rounds down",
       Multiply(Make(false, 16383 + 63, ~0ULL), Make(false, 16383 + 63, ~0ULL)),
       Make(false, 16383 + 127, ~0ULL - 1)},
      {"3 x 7 is exact", Multiply(FromInt(3), FromInt(7)), FromInt(21)},
      {"21 / 7 is exact", Divide(FromInt(21), FromInt(7)), FromInt(3)},
      {"half the smallest normal is a denormal", Multiply(smallestNormal, Make(false, 16382, lead)),
       Make(false, 0, lead >> 1)},
      {"the largest denormal plus the smallest is normal",
       Add(Make(false, 0, lead - 1), smallestDenormal), smallestNormal},
      {"half the smallest denormal ties to zero", Divide(smallestDenormal, FromInt(2)), FromInt(0)},
      {"three halves of it tie to two", Divide(Make(false, 0, 3), FromInt(2)), Make(false, 0, 2)},
      {"underflow keeps the sign", Multiply(Negate(smallestDenormal), smallestDenormal),
       Make(true, 0, 0)},
      {"the largest doubled overflows", Add(largest, largest), Make(false, 0x7FFF, lead)},
      {"-0 + -0 is -0", Add(Make(true, 0, 0), Make(true, 0, 0)), Make(true, 0, 0)},
      {"-0 + +0 is +0", Add(Make(true, 0, 0), Make(false, 0, 0)), Make(false, 0, 0)},
      {"x - x is +0", Subtract(Negate(one), Negate(one)), Make(false, 0, 0)},
      {"0 / -3 is -0", Divide(FromInt(0), FromInt(-3)), Make(true, 0, 0)},
      {"0 x inf is the default NaN", Multiply(FromInt(0), Make(false, 0x7FFF, lead)), kDefaultNaN},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Same(c.result, c.expected)) << c.why << ": " << Hex(c.result);
  }
  // And the unit agrees with each.
  Differences differences("named cases");
  differences.Check(one, Make(false, 16383 - 64, lead));
  differences.Check(Make(false, 0, 3), FromInt(2));
}

// Random operands of the kinds the hard cases stand for, a million pairs
// each, through every operation.
class RandomOperands {
 public:
  explicit RandomOperands(uint64_t seed) : engine_(seed) {}

  uint64_t Bits() { return engine_(); }
  int Below(int n) { return static_cast<int>(engine_() % static_cast<uint64_t>(n)); }

  // A significand for the exponent field: the leading bit exactly when
  // normal; often with its low bits cleared, so that sums and products are
  // exact or fall on ties.
  uint64_t Significand(int exponent) {
    uint64_t s = Bits();
    if (Below(2) == 0) s &= ~0ULL << Below(64);
    if (exponent == 0) return s >> (1 + Below(63));
    return s | (1ULL << 63);
  }
  SoftExtended Value(int exponent) {
    if (exponent < 0) exponent = 0;
    if (exponent > 0x7FFE) exponent = 0x7FFE;
    return Make(Below(2) == 0, static_cast<uint16_t>(exponent), Significand(exponent));
  }

 private:
  std::mt19937_64 engine_;
};

constexpr int kRandomPairs = 1 << 20;

TEST_F(SoftExtendedTest, RandomOperandsOfEveryRange) {
  RandomOperands random(20240601);
  Differences differences("exponents anywhere");
  for (int i = 0; i < kRandomPairs; ++i) {
    differences.Check(random.Value(random.Below(0x7FFF)), random.Value(random.Below(0x7FFF)));
  }
}

TEST_F(SoftExtendedTest, RandomOperandsOfNearExponents) {
  // Sums that cancel, differences of a few units, alignments of every width.
  RandomOperands random(17);
  Differences differences("near exponents");
  for (int i = 0; i < kRandomPairs; ++i) {
    const int exponent = 200 + random.Below(0x7FFF - 400);
    differences.Check(random.Value(exponent), random.Value(exponent + random.Below(141) - 70));
  }
}

TEST_F(SoftExtendedTest, RandomOperandsAtTheEndsOfTheRange) {
  // Results about the smallest normal and the largest finite: sums of
  // denormals, and products and quotients whose exponents meet there.
  RandomOperands random(4951);
  Differences differences("ends of the range");
  for (int i = 0; i < kRandomPairs; ++i) {
    const int a = random.Below(0x7FFF);
    int b;
    switch (random.Below(4)) {
      case 0:  // both near the denormals
        differences.Check(random.Value(random.Below(140) - 4), random.Value(random.Below(140) - 4));
        continue;
      case 1:  // a x b, a / b about the smallest normal
        b = 16383 - a + random.Below(141) - 70;
        break;
      case 2:  // a x b, a / b about the largest finite
        b = 0x7FFE + 16383 - a + random.Below(141) - 70;
        break;
      default:  // a / b about either end
        b = a - (random.Below(2) == 0 ? 16383 : -16383 + 0x7FFE) + random.Below(141) - 70;
        break;
    }
    const SoftExtended x = random.Value(a);
    const SoftExtended y = random.Value(b);
    differences.Check(x, y);
    differences.Check(y, x);
  }
}

TEST_F(SoftExtendedTest, ConversionsAndRoundings) {
  RandomOperands random(1225);
  Differences differences("conversions");
  const auto check = [&](const std::string& what, SoftExtended soft, SoftExtended unit) {
    if (!Same(soft, unit)) differences.Report(what, Hex(soft), Hex(unit));
  };
  const int64_t edges[] = {
      0, 1, -1, INT64_MAX, INT64_MIN, INT64_MIN + 1, 1LL << 62, -(1LL << 53) - 1};
  for (int64_t n : edges)
    check("from " + std::to_string(n), FromInt(n), FromUnit(static_cast<long double>(n)));
  for (int i = 0; i < kRandomPairs; ++i) {
    // Integers of every length.
    const int64_t n = static_cast<int64_t>(random.Bits()) >> random.Below(64);
    check("from " + std::to_string(n), FromInt(n), FromUnit(static_cast<long double>(n)));
    // Doubles of every kind: raw bits, and small ones (denormals, zeros).
    const uint64_t bits = i % 4 == 0
                              ? random.Bits() >> random.Below(64) | (random.Bits() & (1ULL << 63))
                              : random.Bits();
    const double d = __builtin_bit_cast(double, bits);
    check("from double " + std::to_string(bits), FromDouble(d),
          FromUnit(static_cast<long double>(d)));
    // Rounding to integral values and to 64-bit integers, where it is
    // decided: magnitudes from below 1/2 to past 2^64, halves among them.
    SoftExtended v = random.Value(16383 - 3 + random.Below(70));
    if (random.Below(4) == 0) v = Add(v, Make(false, 16382, 1ULL << 63));
    if (random.Below(64) == 0) v = random.Value(random.Below(0x7FFF));
    check("round " + Hex(v), RoundToIntegral(v), FromUnit(UnitRoundToIntegral(ToUnit(v))));
    const int64_t soft = ToInt64(v);
    const int64_t unit = UnitToInt64(ToUnit(v));
    if (soft != unit)
      differences.Report("to integer " + Hex(v), std::to_string(soft), std::to_string(unit));
    // The shortcut for integral values, on them and on the rest alike.
    const SoftExtended integral = RoundToIntegral(v);
    for (const SoftExtended& w : {v, integral}) {
      if (IntegralToInt64(w) != UnitToInt64(ToUnit(w))) {
        differences.Report("integral to integer " + Hex(w), std::to_string(IntegralToInt64(w)),
                           std::to_string(UnitToInt64(ToUnit(w))));
      }
    }
  }
  for (const SoftExtended& v : HardOperands()) {
    check("round " + Hex(v), RoundToIntegral(v), FromUnit(UnitRoundToIntegral(ToUnit(v))));
    if (IntegralToInt64(v) != UnitToInt64(ToUnit(v)))
      differences.Report("integral " + Hex(v), "", "");
    if (ToInt64(v) != UnitToInt64(ToUnit(v))) differences.Report("to integer " + Hex(v), "", "");
  }
}

// The division by 32-bit digits, which targets without a 128-by-64 division
// of their own run, against the x86-64 one.
#if defined(__x86_64__)
TEST(SoftExtendedDivision, ByDigitsAsTheUnitDivides) {
  RandomOperands random(65537);
  uint64_t differ = 0;
  for (int i = 0; i < kRandomPairs; ++i) {
    const uint64_t divisor = random.Significand(1) & (~0ULL << random.Below(32));
    const uint64_t high = random.Bits() % divisor;
    const uint64_t low = random.Below(4) == 0 ? 0 : random.Bits();
    const detail::QuotientRemainder digits = detail::DivideWideByDigits(high, low, divisor);
    const detail::QuotientRemainder unit = detail::DivideWide(high, low, divisor);
    if (digits.quotient != unit.quotient || digits.remainder != unit.remainder) {
      if (differ++ < 10) ADD_FAILURE() << high << ":" << low << " / " << divisor;
    }
  }
  EXPECT_EQ(differ, 0u);
}
#endif

// The product by 32-bit halves, which WebAssembly runs, against the
// compiler's 128-bit one.
TEST(SoftExtendedProduct, ByHalvesAsTheFullProduct) {
  RandomOperands random(641);
  uint64_t differ = 0;
  for (int i = 0; i < kRandomPairs; ++i) {
    const uint64_t a = random.Bits() >> random.Below(64);
    const uint64_t b = i % 8 == 0 ? ~0ULL : random.Bits();
    const Product halves = MultiplyByHalves(a, b);
    const Wide full = static_cast<Wide>(a) * b;
    if (halves.high != static_cast<uint64_t>(full >> 64) ||
        halves.low != static_cast<uint64_t>(full)) {
      if (differ++ < 10) ADD_FAILURE() << a << " x " << b;
    }
  }
  EXPECT_EQ(differ, 0u);
}

}  // namespace
}  // namespace sylvaxis::soft

#endif
