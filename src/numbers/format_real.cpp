#include "numbers/format_real.h"

#include <cstring>

#include "numbers/power_table.h"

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

// "00" to "99": two digits per division.
constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596"
    "979899";

// Writes the four decimal digits of v (below 10^4), leading zeros included.
void WriteFourDigits(uint32_t v, char* out) {
  std::memcpy(out, kDigitPairs + 2 * (v / 100), 2);
  std::memcpy(out + 2, kDigitPairs + 2 * (v % 100), 2);
}

// Writes the eight decimal digits of v (below 10^8), leading zeros included:
// two independent halves of four, so no digit waits on more than two
// divisions.
void WriteEightDigits(uint32_t v, char* out) {
  WriteFourDigits(v / 10000, out);
  WriteFourDigits(v % 10000, out + 4);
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

// The powers every Real48 and every radius needs, formed once, on first use
// (after the arithmetic mode is set): the same values FormPowerOfTen gives,
// without its products on every call.
constexpr int kFormedPowers = 128;
const std::array<Extended, kFormedPowers>& FormedPowers() {
  static const std::array<Extended, kFormedPowers> formed = [] {
    std::array<Extended, kFormedPowers> powers;
    for (int i = 0; i < kFormedPowers; ++i) powers[i] = FormPowerOfTen(i);
    return powers;
  }();
  return formed;
}

// Steps 7 and 8: the text of the 18-digit integer N (or 0) and the decimal
// exponent D.
void LayOut(bool negative, uint64_t n, int decimalExponent, char* out) {
  // 7. Keep d1 ... d15, rounding on d16 alone: the kept digits are N div
  //    1000 plus one when d16 is 5 or more, which carries into the digits
  //    on its left; a carry out of d1 leaves 1 and fourteen zeros.
  uint64_t kept = n / 1000;
  if ((n / 100) % 10 >= 5) ++kept;
  if (kept == kTenToThe15) {
    kept = kTenToThe15 / 10;
    ++decimalExponent;
  }
  // 8. Lay out the text. The digits go straight to their places: sixteen
  //    from out[1], the first always 0 (kept is below 10^15), then d1 moves
  //    left over it and the point takes its place. (Gathered in a buffer
  //    first, the copy's wide loads would wait on the pairs' narrow stores.)
  WriteEightDigits(static_cast<uint32_t>(kept / 100000000), out + 1);
  WriteEightDigits(static_cast<uint32_t>(kept % 100000000), out + 9);
  out[1] = out[2];
  out[2] = '.';
  out[0] = negative ? '-' : ' ';
  out[17] = 'E';
  out[18] = decimalExponent < 0 ? '-' : '+';
  // Every extended value's decimal exponent has at most four digits.
  WriteFourDigits(static_cast<uint32_t>(decimalExponent < 0 ? -decimalExponent : decimalExponent),
                  out + 19);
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
  Extended power =
      magnitude < kFormedPowers ? FormedPowers()[magnitude] : FormPowerOfTen(magnitude);
  return divide ? Over(a, power) : Times(a, power);
}

Extended AppendDecimalDigit(Extended m, int digit) {
  return Plus(Times(m, ExtendedFromInt(10)), ExtendedFromInt(digit));
}

void FormatReal(Extended v, char* out) {
  if (!IsFinite(v)) {
    const char* word = IsNaN(v) ? "NAN" : (SignBit(v) ? "-INF" : "INF");
    size_t length = std::strlen(word);
    std::memset(out, ' ', kFormattedRealLength);
    std::memcpy(out + kFormattedRealLength - length, word, length);
    return;
  }
  // 1. Zero: fifteen zeros (N = 0), exponent 0.
  uint64_t n = 0;
  int decimalExponent = 0;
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
    if (rounded >= 1000000000000000000LL) {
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

std::string FormatReal(Extended v) {
  std::string text(kFormattedRealLength, ' ');
  FormatReal(v, text.data());
  return text;
}

}  // namespace sylvaxis
