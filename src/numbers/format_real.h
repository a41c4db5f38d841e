// The 23-character scientific text that carries every number into the scene.
//   " 3.49999999999909E-0001"   blank or "-", digit, ".", 14 digits, "E",
//   "-1.00000000000000E+0001"   sign, four exponent digits
// The digits come from a two-stage rounding (to an 18-digit integer, then to
// 15 digits), so they are not always the exact value rounded to 15 digits.
#pragma once

#include <string>

#include "numbers/extended.h"

namespace sylvaxis {

inline constexpr int kFormattedRealLength = 23;

// The text of the value whose fields are `bits`, as FormatReal below. The
// formatter works on the fields alone wherever it can (every normal value
// from about 10^-110 to 10^18), so a caller that has them passes no value
// through memory.
void FormatRealFields(ExtendedBits bits, char* out);

// Writes exactly 23 characters to out (not zero-terminated). Never faults;
// a non-finite value gives "INF", "-INF" or "NAN" right-aligned in blanks.
inline void FormatReal(const Extended& v, char* out) {
  FormatRealFields(BitsAt(v), out);
}

// The same text as a string.
std::string FormatReal(Extended v);

// a * 10^n (n > 0) or a / 10^-n (n < 0), with the power formed from the power
// table as the formatter forms it: 10^(|n| mod 8) exactly, then one rounded
// product per set bit of |n| div 8, lowest bit first; above 10^4096 a first
// step by 10^4096 takes 4096 off |n|. Every step rounds; nothing faults.
Extended ScaleByPowerOfTen(Extended a, int n);

// m * 10 + digit, each step rounded: one step of reading a decimal number
// digit by digit. Never faults; an overflow gives infinity, which the reader
// tests for itself (a number beyond the extended range is invalid text, not a
// fault).
Extended AppendDecimalDigit(Extended m, int digit);

}  // namespace sylvaxis
