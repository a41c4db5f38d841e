#include "numbers/format_real.h"

#include <bit>
#include <cstring>

#include "numbers/power_table.h"
#include "numbers/unpacked.h"

namespace sylvaxis {

namespace {

// Unchecked operations: the formatter never raises a fault.
Extended Times(Extended a, Extended b) {
  return raw::Multiply(a, b);
}
Extended Over(Extended a, Extended b) {
  return raw::Divide(a, b);
}
Extended Plus(Extended a, Extended b) {
  return raw::Add(a, b);
}

constexpr int64_t kSmallPowers[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
constexpr int kLargestTablePower = 4096;
constexpr uint64_t kTenToThe15 = 1000000000000000ULL;
constexpr uint64_t kTenToThe18 = 1000000000000000000ULL;
constexpr uint64_t kHalf = kUnpackedHalf;

// "00" to "99": two digits per division.
constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596"
    "979899";

[[gnu::always_inline]] inline void PutPair(uint32_t pair, char* out) {
  std::memcpy(out, kDigitPairs + 2 * pair, 2);
}

// Writes the four decimal digits of v (below 10^4), leading zeros included.
void WriteFourDigits(uint32_t v, char* out) {
  PutPair(v / 100, out);
  PutPair(v % 100, out + 2);
}

// The eight decimal digits of v (below 10^8), leading zeros included, as
// the eight characters of a little-endian word: each step splits every lane
// of the word in two, lanes never carrying into each other (four digits
// become two pairs by x * 10486 >> 20, which is x / 100 for x below 43699;
// a pair two digits by x * 103 >> 10, x / 10 for x below 179); every v
// below 10^8 was tried. No table, and one store for the eight.
[[gnu::always_inline]] inline uint64_t EightDigits(uint32_t v) {
  uint64_t x = (v / 10000) | (static_cast<uint64_t>(v % 10000) << 32);
  uint64_t q = ((x * 10486) >> 20) & 0x0000007F0000007FULL;
  x = ((x - q * 100) << 16) | q;
  q = ((x * 103) >> 10) & 0x000F000F000F000FULL;
  x = ((x - q * 10) << 8) | q;
  return x + 0x3030303030303030ULL;
}

constexpr Unpacked UnpackedFromInteger(uint64_t n) {
  const int shift = __builtin_clzll(n);
  return {n << shift, 63 - shift};
}

const std::array<Extended, kPowerTableSize> kPowers = ExtendedTable(kPowerTable);

// 10^magnitude for magnitude up to 4096, formed from the table: 10^(magnitude
// mod 8) exactly, then one rounded product per set bit of magnitude div 8,
// lowest bit first.
Extended FormPowerOfTen(int magnitude) {
  Extended power = ExtendedFromInt(kSmallPowers[magnitude % 8]);
  int steps = magnitude / 8;
  for (int k = 0; steps != 0; ++k, steps >>= 1) {
    if (steps & 1) power = Times(power, kPowers[k]);
  }
  return power;
}

// The powers every Real48 and every radius needs, 10^0 to 10^127, formed at
// compile time by FormPowerOfTen's steps, each product rounded as the
// extended multiplication rounds it: the same bits (a test holds them against
// FormPowerOfTen's), with no product and no guard on any call.
constexpr int kFormedPowers = 128;
constexpr std::array<Unpacked, kFormedPowers> kFormedPowerFields = [] {
  std::array<Unpacked, kFormedPowers> powers{};
  for (int i = 0; i < kFormedPowers; ++i) {
    Unpacked power = UnpackedFromInteger(static_cast<uint64_t>(kSmallPowers[i % 8]));
    int steps = i / 8;
    for (int k = 0; steps != 0; ++k, steps >>= 1) {
      if (steps & 1) {
        power = MultiplyUnpacked(
            power, {kPowerTable[k].significand, kPowerTable[k].exponent - kExtendedBias});
      }
    }
    powers[i] = power;
  }
  return powers;
}();

template <size_t N>
std::array<Extended, N> ExtendedPowers(const std::array<Unpacked, N>& fields) {
  std::array<Extended, N> powers;
  for (size_t i = 0; i < N; ++i) {
    powers[i] = ExtendedFromBits(
        {false, static_cast<uint16_t>(fields[i].exponent + kExtendedBias), fields[i].significand});
  }
  return powers;
}
const std::array<Extended, kFormedPowers> kFormedPowerValues = ExtendedPowers(kFormedPowerFields);

// Steps 7 and 8: the text of the 18-digit integer N (or 0) and the decimal
// exponent D.
[[gnu::always_inline]] inline void LayOut(bool negative, uint64_t n, int decimalExponent,
                                          char* out) {
  // 7. Keep d1 ... d15, rounding on d16 alone: the kept digits are N div
  //    1000 plus one when d16 is 5 or more, that is when N mod 1000 is 500
  //    or more, so (N + 500) div 1000; the carry runs into the digits on its
  //    left, and a carry out of d1 leaves 1 and fourteen zeros.
  uint64_t kept = (n + 500) / 1000;
  if (kept == kTenToThe15) {
    kept = kTenToThe15 / 10;
    ++decimalExponent;
  }
  // 8. Lay out the text: two words of eight digits each, the first always
  //    beginning with 0 (kept is below 10^15); d1 takes that 0's place and
  //    the point d1's, within the word.
  static_assert(std::endian::native == std::endian::little,
                "the digits are laid out as little-endian words");
  uint64_t first = EightDigits(static_cast<uint32_t>(kept / 100000000));
  first = (first & ~0xFFFFULL) | (static_cast<uint64_t>('.') << 8) | ((first >> 8) & 0xFF);
  const uint64_t second = EightDigits(static_cast<uint32_t>(kept % 100000000));
  out[0] = negative ? '-' : ' ';
  std::memcpy(out + 1, &first, 8);
  std::memcpy(out + 9, &second, 8);
  out[17] = 'E';
  // The exponent's sign and magnitude by arithmetic: a tree's numbers fall
  // on both sides of 1 in no order.
  const int below = decimalExponent < 0;
  out[18] = static_cast<char>('+' + 2 * below);  // '-' is two after '+'
  // Every extended value's decimal exponent has at most four digits; a
  // tree's have one or two.
  const uint32_t magnitude = static_cast<uint32_t>((decimalExponent ^ -below) + below);
  if (magnitude < 100) {
    PutPair(0, out + 19);
    PutPair(magnitude, out + 21);
  } else {
    WriteFourDigits(magnitude, out + 19);
  }
}

// Steps 2 to 6 on the value's fields, for every normal value whose scaling
// power is one of the formed ones (10^0 to 10^127: from about 10^-110 up to
// 10^18), with the same integer N and exponent D as the extended
// computation. Returns false for every other value.
[[gnu::always_inline]] inline bool ScaleNormalFields(const ExtendedBits& bits, uint64_t& n,
                                                     int& decimalExponent) {
  if (bits.exponent == 0 || bits.exponent == 0x7FFF || (bits.significand & kHalf) == 0) {
    return false;
  }
  const int binaryExponent = bits.exponent - kExtendedBias;
  decimalExponent = (binaryExponent * 19728) >> 16;
  const int magnitude = 17 - decimalExponent;
  if (magnitude < 0 || magnitude >= kFormedPowers) return false;
  // 3. The extended product a * 10^(17 - D), rounded as the multiplication
  //    rounds it.
  const Unpacked s = MultiplyUnpacked({bits.significand, binaryExponent},
                                      kFormedPowerFields[static_cast<size_t>(magnitude)]);
  // 4. Round to an integer, ties to even, as the store does. Since
  //    2^E <= a and 10^D <= 2^E, s is at least 10^17 > 2^56; and below
  //    2.5 x 10^18 < 2^62: so 2 to 7 bits lie below the point.
  const int fractionBits = 63 - s.exponent;
  uint64_t rounded = s.significand >> fractionBits;
  rounded += RoundsUp(s.significand << (64 - fractionBits), rounded);
  // 5 and 6. One digit too many: the extended quotient rounded / 10 and its
  //    integer. rounded is below 2.5 x 10^18, so its tenth below 2^58 keeps
  //    at least six bits below the point: the quotient q + r / 10 (r the
  //    remainder) is held within 2^-7, which moves no r / 10 but the exact
  //    5 / 10 onto the half, and that half goes to the even integer.
  //    (Chosen by a mask, not a branch: the estimate is one low for about
  //    a third of the values, in no order a predictor could learn.)
  const uint64_t q = rounded / 10;
  const uint64_t r = rounded - q * 10;
  const uint64_t tenth = q + ((r > 5) | ((r == 5) & q));
  const uint64_t tooMany = rounded >= kTenToThe18;
  const uint64_t mask = 0 - tooMany;
  rounded = (tenth & mask) | (rounded & ~mask);
  decimalExponent += static_cast<int>(tooMany);
  n = rounded;
  return true;
}

}  // namespace

Extended ScaleByPowerOfTen(Extended a, int n) {
  if (n == 0) return a;
  bool divide = n < 0;
  int magnitude = divide ? -n : n;
  const Extended largest = kPowers[kPowerTableSize - 1];
  while (magnitude > kLargestTablePower) {
    a = divide ? Over(a, largest) : Times(a, largest);
    magnitude -= kLargestTablePower;
  }
  Extended power = magnitude < kFormedPowers ? kFormedPowerValues[static_cast<size_t>(magnitude)]
                                             : FormPowerOfTen(magnitude);
  return divide ? Over(a, power) : Times(a, power);
}

Extended AppendDecimalDigit(Extended m, int digit) {
  return Plus(Times(m, ExtendedFromInt(10)), ExtendedFromInt(digit));
}

namespace {

// Every value the fields' path leaves: non-finite values, denormals, and
// those beyond the formed powers, by the extended computation itself. Out
// of line, so that the fields' path needs no frame of its own.
[[gnu::noinline]] void FormatRealByExtended(ExtendedBits bits, char* out) {
  uint64_t n = 0;
  int decimalExponent = 0;
  const Extended v = ExtendedFromBits(bits);
  if (!IsFinite(v)) {
    const char* word = IsNaN(v) ? "NAN" : (SignBit(v) ? "-INF" : "INF");
    size_t length = std::strlen(word);
    std::memset(out, ' ', kFormattedRealLength);
    std::memcpy(out + kFormattedRealLength - length, word, length);
    return;
  }
  if (!IsZero(v)) {
    // 2. Estimate the decimal exponent from the binary one; 19728 / 65536 is
    //    just below log10(2). The shift floors towards minus infinity.
    Extended a = Abs(v);
    decimalExponent = (BinaryExponent(a) * 19728) >> 16;
    // 3. Scale to about 18 digits.
    Extended s = ScaleByPowerOfTen(a, 17 - decimalExponent);
    // 4. Round to an integer. The estimate of D is at most one low, so s is
    //    below 2.5 x 10^18 for every extended value: a 64-bit integer.
    int64_t rounded = RoundToInt64(s);
    // 5. One digit too many when the estimate was one low.
    if (rounded >= static_cast<int64_t>(kTenToThe18)) {
      s = Over(ExtendedFromInt(rounded), ExtendedFromInt(10));
      ++decimalExponent;
      // 6. The 18-digit integer N (otherwise step 4's integer already is).
      rounded = RoundToInt64(s);
    }
    n = static_cast<uint64_t>(rounded);
  }
  // Only a zero needs its sign bit read; any other value shows it by its
  // order.
  LayOut(IsZero(v) ? SignBit(v) : v < ExtendedFromInt(0), n, decimalExponent, out);
}

}  // namespace

void FormatRealFields(ExtendedBits bits, char* out) {
  uint64_t n = 0;
  int decimalExponent = 0;
  // 1. Zero: fifteen zeros (N = 0), exponent 0.
  if (bits.significand == 0 && bits.exponent == 0) {
    LayOut(bits.negative, 0, 0, out);
    return;
  }
  if (ScaleNormalFields(bits, n, decimalExponent)) [[likely]] {
    LayOut(bits.negative, n, decimalExponent, out);
    return;
  }
  FormatRealByExtended(bits, out);
}

std::string FormatReal(Extended v) {
  std::string text(kFormattedRealLength, ' ');
  FormatReal(v, text.data());
  return text;
}

}  // namespace sylvaxis
