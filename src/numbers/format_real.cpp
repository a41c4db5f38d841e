#include "numbers/format_real.h"

#include <cstring>

#include "numbers/power_table.h"

namespace sylvaxis {

namespace {

// Unchecked operations: the formatter never raises a fault.
Extended Times(Extended a, Extended b) { return raw::Multiply(a, b); }
Extended Over(Extended a, Extended b) { return raw::Divide(a, b); }
Extended Plus(Extended a, Extended b) { return raw::Add(a, b); }

constexpr int64_t kSmallPowers[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
constexpr int kLargestTablePower = 4096;
const std::array<Extended, kPowerTableSize> kPowers = ExtendedTable(kPowerTable);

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
  Extended power = ExtendedFromInt(kSmallPowers[magnitude % 8]);
  int steps = magnitude / 8;
  for (int k = 0; steps != 0; ++k, steps >>= 1) {
    if (steps & 1) power = Times(power, kPowers[k]);
  }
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
  char digits[15];
  int decimalExponent = 0;
  if (IsZero(v)) {
    // 1. Zero: fifteen zeros, exponent 0.
    std::memset(digits, '0', sizeof digits);
  } else {
    // 2. Estimate the decimal exponent from the binary one; 19728 / 65536 is
    //    just below log10(2). The shift floors towards minus infinity.
    Extended a = Abs(v);
    decimalExponent = (BinaryExponent(a) * 19728) >> 16;
    // 3. Scale to about 18 digits.
    Extended s = ScaleByPowerOfTen(a, 17 - decimalExponent);
    // 4. Round to an integer.
    s = RoundToIntegral(s);
    // 5. One digit too many when the estimate was one low.
    if (s >= ExtendedFromInt(1000000000000000000LL)) {
      s = Over(s, ExtendedFromInt(10));
      ++decimalExponent;
    }
    // 6. The 18-digit integer N.
    uint64_t n = static_cast<uint64_t>(IntegralToInt64(RoundToIntegral(s)));
    char all[18];
    for (int i = 17; i >= 0; --i) {
      all[i] = static_cast<char>('0' + n % 10);
      n /= 10;
    }
    // 7. Keep 15 digits, rounding on the 16th alone.
    std::memcpy(digits, all, sizeof digits);
    if (all[15] >= '5') {
      int i = 14;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        digits[0] = '1';
        ++decimalExponent;
      }
    }
  }
  // 8. Lay out the text.
  out[0] = SignBit(v) ? '-' : ' ';
  out[1] = digits[0];
  out[2] = '.';
  std::memcpy(out + 3, digits + 1, 14);
  out[17] = 'E';
  out[18] = decimalExponent < 0 ? '-' : '+';
  int magnitude = decimalExponent < 0 ? -decimalExponent : decimalExponent;
  for (int i = 22; i >= 19; --i) {
    out[i] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
}

std::string FormatReal(Extended v) {
  std::string text(kFormattedRealLength, ' ');
  FormatReal(v, text.data());
  return text;
}

}  // namespace sylvaxis
