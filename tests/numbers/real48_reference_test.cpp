// StoreReal48 against the computation it replaces, kept here as the
// reference: the kept 40 bits rounded in the extended significand and the
// fields assembled into the extended value. The stored value must have every
// bit of that one, not only the six bytes, since the grower computes on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "numbers/extended.h"
#include "numbers/real48.h"

namespace sylvaxis {
namespace {

// The reference for every value that stores without overflow.
Extended ReferenceStore(Extended v) {
  if (IsZero(v)) return ExtendedFromInt(0);
  ExtendedBits bits = BitsOf(v);
  const int exponent = BinaryExponent(v);
  if (exponent < -128) return ExtendedFromInt(0);
  int e = exponent + 129;
  uint64_t significand = bits.significand & (0xFFFFFFFFFFULL << 24);
  if (bits.significand & (1ULL << 23)) {
    significand += 1ULL << 24;
    if (significand == 0) {
      significand = 1ULL << 63;
      ++e;
    }
  }
  return ExtendedFromBits(
      {bits.negative, static_cast<uint16_t>(e - 129 + kExtendedBias), significand});
}

bool SameBits(Extended a, Extended b) {
  const ExtendedBits x = BitsOf(a);
  const ExtendedBits y = BitsOf(b);
  return x.negative == y.negative && x.exponent == y.exponent && x.significand == y.significand;
}

Extended FromFields(bool negative, int exponent, uint64_t significand) {
  return ExtendedFromBits({negative, static_cast<uint16_t>(exponent + kExtendedBias), significand});
}

TEST(StoreReal48Reference, EveryBitOfTheStoredValue) {
  SetArithmeticMode();
  int mismatches = 0;
  auto check = [&](Extended v) {
    const Extended got = LoadReal48(StoreReal48(v));
    if (!SameBits(got, ReferenceStore(v)) && ++mismatches <= 5) {
      const ExtendedBits bits = BitsOf(v);
      ADD_FAILURE() << std::hex << "value: sign " << bits.negative << " exponent " << bits.exponent
                    << " significand " << bits.significand;
    }
  };
  // The significands where rounding turns: the deciding bit alone, with
  // everything below it, just under it, a carry through all 40 bits, and the
  // ends of the range; at every exponent that stores and both signs.
  const uint64_t hard[] = {
      1ULL << 63,
      (1ULL << 63) | (1ULL << 23),
      (1ULL << 63) | ((1ULL << 23) - 1),
      (1ULL << 63) | ((1ULL << 24) - 1),
      (1ULL << 63) | (1ULL << 24) | (1ULL << 23),
      ~0ULL,
      ~0ULL << 23,
      ~0ULL << 24,
      (~0ULL << 24) | ((1ULL << 23) - 1),
      0xAAAAAAAAAAAAAAAAULL,
      0xD555555555555555ULL,
  };
  for (int exponent = -128; exponent <= 126; ++exponent) {
    for (uint64_t significand : hard) {
      if (exponent == 126 && (significand & (1ULL << 23)) != 0 &&
          (significand | ((1ULL << 24) - 1)) == ~0ULL) {
        continue;  // rounds to 2^127: the overflow, tested beside the store's other faults
      }
      check(FromFields(false, exponent, significand));
      check(FromFields(true, exponent, significand));
    }
  }
  // Below the range, denormals included, every value stores as zero.
  for (int exponent : {-129, -130, -1000, -16382}) {
    check(FromFields(false, exponent, ~0ULL));
    check(FromFields(true, exponent, 1ULL << 63));
  }
  check(ExtendedFromBits({false, 0, 1ULL << 62}));
  check(ExtendedFromBits({true, 0, 1}));
  check(-ExtendedFromInt(0));
  // And a sweep over the range, most of it where the grower's values lie.
  std::mt19937_64 random(48);
  for (int i = 0; i < 1000000; ++i) {
    const uint64_t draw = random();
    const int exponent = (draw & 3) != 0 ? static_cast<int>((draw >> 2) % 40) - 20
                                         : static_cast<int>((draw >> 2) % 255) - 128;
    check(FromFields((draw & 4) != 0, exponent, random() | 1ULL << 63));
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace sylvaxis
