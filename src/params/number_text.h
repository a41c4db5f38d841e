// The two kinds of number a parameter file value can hold, read from their
// text. Neither reports anything: text that is not a number of its kind gives
// 0, and reading the file goes on.
#pragma once

#include <cstdint>
#include <string_view>

#include "numbers/extended.h"

namespace sylvaxis {

// A real number: leading blanks (code 32 only), then an optional sign, digits,
// an optional point with more digits, and an optional exponent ("E" or "e",
// an optional sign and at least one digit); at least one digit or the point
// before the exponent, and nothing after it. The digits are accumulated one by
// one in extended arithmetic and scaled by one rounded multiplication or
// division with the power of ten the number formatter uses, so a decimal text
// and the stored value it stands for agree. An exponent of 4999 or more in
// magnitude, or a value beyond the extended range, is invalid text.
// `valid`, when given, says whether the text was a number of its kind.
Extended RealFromText(std::string_view text, bool* valid = nullptr);

// A whole number: leading blanks (code 32 only), an optional sign, then
// decimal digits within -2147483648 .. 2147483647, or "$" and hexadecimal
// digits of at most 32 significant bits taken as two's complement (negated
// after a "-"). Nothing may follow.
int32_t WholeFromText(std::string_view text, bool* valid = nullptr);

}  // namespace sylvaxis
