#include "numbers/number_chars.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace sylvaxis {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether [at, last) starts with `word`, in any case.
bool StartsWithWord(const char* at, const char* last, const char* word) {
  const size_t length = std::strlen(word);
  if (static_cast<size_t>(last - at) < length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (Lower(at[i]) != word[i]) return false;
  }
  return true;
}

// The end of the infinity or NaN spelled at `at`, or nullptr.
const char* EndOfSpecial(const char* at, const char* last, bool& isNan) {
  if (StartsWithWord(at, last, "infinity")) return isNan = false, at + 8;
  if (StartsWithWord(at, last, "inf")) return isNan = false, at + 3;
  if (!StartsWithWord(at, last, "nan")) return nullptr;
  isNan = true;
  const char* end = at + 3;
  if (end < last && *end == '(') {
    const char* close = end + 1;
    while (close < last &&
           (IsDigit(*close) || (Lower(*close) >= 'a' && Lower(*close) <= 'z') || *close == '_')) {
      ++close;
    }
    if (close < last && *close == ')') end = close + 1;
  }
  return end;
}

// A float's shortest digits: value = 0.d1d2... x 10^(exponent + 1), with
// d1 the digit at 10^exponent.
struct Digits {
  std::string digits;
  int exponent = 0;
};

// The decimal of `count` significant digits nearest to `value`, as C's %e
// rounds it, or one unit beside it in its last digit (`step` -1 or +1).
Digits Decimal(float value, int count, int step) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*e", count - 1, static_cast<double>(std::fabs(value)));
  Digits d;
  const char* at = text;
  for (; *at != 'e'; ++at) {
    if (IsDigit(*at)) d.digits += *at;
  }
  d.exponent = std::atoi(at + 1);
  if (step > 0) {
    int i = static_cast<int>(d.digits.size()) - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9')
      d.digits[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.digits.pop_back();
      ++d.exponent;
    } else {
      ++d.digits[static_cast<size_t>(i)];
    }
  } else if (step < 0) {
    int i = static_cast<int>(d.digits.size()) - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '0')
      d.digits[static_cast<size_t>(i--)] = '9';
    if (i < 0 || (i == 0 && d.digits[0] == '1')) return {};  // fewer digits: tried before
    --d.digits[static_cast<size_t>(i)];
  }
  return d;
}

// The value the digits read back as, with the sign of `value`.
float ReadBack(const Digits& d) {
  const std::string text = "0." + d.digits + "e" + std::to_string(d.exponent + 1);
  return std::strtof(text.c_str(), nullptr);
}

Digits ShortestDigits(float value) {
  const float magnitude = std::fabs(value);
  for (int count = 1; count <= 9; ++count) {
    const Digits nearest = Decimal(value, count, 0);
    if (ReadBack(nearest) == magnitude) return nearest;
    // Where the value's neighbours are closer on one side than on the other
    // (at a power of two), the nearest decimal may fall outside while the
    // one beyond the value on the other side still reads back.
    const float nearestValue = ReadBack(nearest);
    const Digits other = Decimal(value, count, nearestValue < magnitude ? +1 : -1);
    if (!other.digits.empty() && ReadBack(other) == magnitude) return other;
  }
  return Decimal(value, 9, 0);
}

std::string Scientific(const Digits& d) {
  std::string text(1, d.digits[0]);
  if (d.digits.size() > 1) text += "." + d.digits.substr(1);
  const int exponent = std::abs(d.exponent);
  text += d.exponent < 0 ? "e-" : "e+";
  if (exponent < 10) text += '0';
  text += std::to_string(exponent);
  return text;
}

// Where the digits end before the units, the float is a whole number, and
// among the texts of that length the fixed form is its exact value.
std::string Fixed(const Digits& d, float magnitude) {
  const int count = static_cast<int>(d.digits.size());
  if (d.exponent < 0)
    return "0." + std::string(static_cast<size_t>(-d.exponent - 1), '0') + d.digits;
  if (count <= d.exponent + 1) {
    char whole[48];
    std::snprintf(whole, sizeof whole, "%.0f", static_cast<double>(magnitude));
    return whole;
  }
  return d.digits.substr(0, static_cast<size_t>(d.exponent + 1)) + "." +
         d.digits.substr(static_cast<size_t>(d.exponent + 1));
}

std::to_chars_result Put(char* first, char* last, const std::string& text) {
  if (static_cast<size_t>(last - first) < text.size()) return {last, std::errc::value_too_large};
  std::memcpy(first, text.data(), text.size());
  return {first + text.size(), std::errc()};
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The number's magnitude, without strtod, when its digits and its power of
// ten are both exact doubles: one multiplication or division then rounds
// once, to the double nearest to the number, as strtod does. That is the
// case of every number a scene holds, and strtod in the WebAssembly C
// library works in software quadruple precision, many times slower.
bool ExactlyRepresented(const char* first, const char* end, double& magnitude) {
  const char* at = first;
  if (*at == '-') ++at;
  uint64_t digits = 0;
  int significant = 0;
  int exponent = 0;
  bool point = false;
  for (; at < end && (IsDigit(*at) || (*at == '.' && !point)); ++at) {
    if (*at == '.') {
      point = true;
      continue;
    }
    if (digits == 0 && *at == '0') {
      if (point) --exponent;
      continue;
    }
    if (++significant > 15) return false;
    digits = digits * 10 + static_cast<uint64_t>(*at - '0');
    if (point) --exponent;
  }
  if (at < end) {  // the exponent: 'e' or 'E', a sign, digits
    ++at;
    const bool below = *at == '-';
    if (*at == '-' || *at == '+') ++at;
    int written = 0;
    for (; at < end; ++at) {
      if (written > 1000) return false;
      written = written * 10 + (*at - '0');
    }
    exponent += below ? -written : written;
  }
  if (digits == 0) {
    magnitude = 0;
    return true;
  }
  if (exponent < -22 || exponent > 22) return false;
  const double exact = static_cast<double>(digits);
  magnitude =
      exponent < 0 ? exact / kExactPowersOfTen[-exponent] : exact * kExactPowersOfTen[exponent];
  return true;
}

}  // namespace

std::from_chars_result PortableReadDouble(const char* first, const char* last, double& value) {
  const char* at = first;
  const bool negative = at < last && *at == '-';
  if (negative) ++at;
  bool isNan = false;
  if (const char* end = EndOfSpecial(at, last, isNan)) {
    value =
        isNan ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    if (negative) value = -value;
    return {end, std::errc()};
  }
  bool anyDigit = false, nonzero = false;
  const char* end = at;
  for (; end < last && IsDigit(*end); ++end) anyDigit = true, nonzero |= *end != '0';
  if (end < last && *end == '.') {
    for (++end; end < last && IsDigit(*end); ++end) anyDigit = true, nonzero |= *end != '0';
  }
  if (!anyDigit) return {first, std::errc::invalid_argument};
  if (end < last && (*end == 'e' || *end == 'E')) {
    const char* exponent = end + 1;
    if (exponent < last && (*exponent == '+' || *exponent == '-')) ++exponent;
    if (exponent < last && IsDigit(*exponent)) {
      for (end = exponent; end < last && IsDigit(*end); ++end) {
      }
    }
  }
  double fast = 0;
  if (ExactlyRepresented(first, end, fast)) {
    value = negative ? -fast : fast;
    return {end, std::errc()};
  }
  // strtod in the C locale reads the same text as the same double; only
  // its report of a result out of range differs: a subnormal result is
  // taken, zero or infinity from a number that is neither is refused.
  const std::string text(first, end);
  const double read = std::strtod(text.c_str(), nullptr);
  if (std::isinf(read) || (read == 0 && nonzero)) return {end, std::errc::result_out_of_range};
  value = read;
  return {end, std::errc()};
}

std::to_chars_result PortableWriteShortestFloat(char* first, char* last, float value) {
  const std::string sign = std::signbit(value) ? "-" : "";
  if (std::isnan(value)) return Put(first, last, sign + "nan");
  if (std::isinf(value)) return Put(first, last, sign + "inf");
  if (value == 0) return Put(first, last, sign + "0");
  Digits d = ShortestDigits(value);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  const std::string fixed = Fixed(d, std::fabs(value));
  const std::string scientific = Scientific(d);
  return Put(first, last, sign + (fixed.size() <= scientific.size() ? fixed : scientific));
}

#if defined(__cpp_lib_to_chars)

std::from_chars_result ReadDouble(const char* first, const char* last, double& value) {
  return std::from_chars(first, last, value, std::chars_format::general);
}

std::to_chars_result WriteShortestFloat(char* first, char* last, float value) {
  return std::to_chars(first, last, value);
}

#else

std::from_chars_result ReadDouble(const char* first, const char* last, double& value) {
  return PortableReadDouble(first, last, value);
}

std::to_chars_result WriteShortestFloat(char* first, char* last, float value) {
  return PortableWriteShortestFloat(first, last, value);
}

#endif

}  // namespace sylvaxis
