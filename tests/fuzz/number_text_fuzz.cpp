// The two number converters of the parameter file on any text.
//
// Real numbers: text outside the syntax gives +0; text inside it gives the
// number, rounded once where the digits and the power of ten are exact
// (then it equals the C library's correctly rounded reading) and within a
// few units of the 64th bit elsewhere; the stored value obeys the store's
// rules. Whole numbers: the value of a model that reads the text with no
// limit on its digits, or 0.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "params/number_text.h"

namespace sylvaxis::fuzzing {
namespace {

// What the real number syntax makes of a text, read independently of the
// converter: whether it is valid, its digits without leading zeros, and the
// power of ten they are scaled by.
struct RealText {
  bool valid = false;
  bool negative = false;
  std::string digits;   // significant digits, no leading zeros
  long long power = 0;  // exponent minus the digits after the point
  long long exponent = 0;
  std::string plain;  // the number without leading blanks, for strtold
};

RealText ReadRealText(std::string_view text) {
  RealText r;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  r.plain = std::string(text.substr(i));
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) r.negative = text[i++] == '-';
  bool mantissa = false;
  long long afterPoint = 0;
  auto digit = [&](char c) {
    if (!r.digits.empty() || c != '0') r.digits += c;
  };
  while (i < text.size() && IsDigit(text[i])) {
    digit(text[i++]);
    mantissa = true;
  }
  if (i < text.size() && text[i] == '.') {
    mantissa = true;
    ++i;
    while (i < text.size() && IsDigit(text[i])) {
      digit(text[i++]);
      ++afterPoint;
    }
  }
  if (!mantissa) return r;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size() || !IsDigit(text[i])) return r;
    while (i < text.size() && IsDigit(text[i])) {
      r.exponent = std::min(r.exponent * 10 + (text[i++] - '0'), 1000000LL);
    }
    if (negative) r.exponent = -r.exponent;
  }
  if (i != text.size()) return r;
  r.valid = std::llabs(r.exponent) < 4999;
  r.power = r.exponent - afterPoint;
  return r;
}

void CheckReal(std::string_view text) {
  const RealText model = ReadRealText(text);
  const Extended v = RealFromText(text);
  const long double x = v.value;
  const std::string shown(text);
  FUZZ_CHECK(std::isfinite(x), "\"%s\" gave %La", shown.c_str(), x);
  CheckedStore(v);
  if (!model.valid || model.digits.empty()) {
    // Invalid text, and every valid spelling of zero, give zero; invalid text
    // gives +0.
    FUZZ_CHECK(x == 0.0L, "\"%s\" gave %La", shown.c_str(), x);
    if (!model.valid) FUZZ_CHECK(!std::signbit(x), "\"%s\" gave -0", shown.c_str());
    return;
  }
  // The C library reads the same syntax (a point alone aside, which has no
  // digits and was handled above), rounding correctly.
  const long double exact = std::strtold(model.plain.c_str(), nullptr);
  if (model.digits.size() <= 19 && std::llabs(model.power) <= 27) {
    // The digits (below 10^19 < 2^64) and the power of ten are exact: one
    // rounding, the correct one.
    FUZZ_CHECK(x == exact, "\"%s\" gave %La, not %La", shown.c_str(), x, exact);
    return;
  }
  const long double a = std::fabs(exact);
  if (a > 1e-4900L && a < 1e4900L) {
    FUZZ_CHECK(std::signbit(x) == model.negative && std::fabs(x - exact) <= 1e-16L * a,
               "\"%s\" gave %La, not about %La", shown.c_str(), x, exact);
  } else if (static_cast<long long>(model.digits.size()) + model.power > 4933) {
    // At least 10^4933: beyond the extended range, so invalid.
    FUZZ_CHECK(x == 0.0L, "\"%s\" beyond the range gave %La", shown.c_str(), x);
  }
}

// The whole number syntax, read with no limit on the digits: the value, or
// nothing when the text is not a whole number of 32 bits.
std::optional<int32_t> ReadWholeText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  std::string_view digits = text.substr(i);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (hex ? !std::isxdigit(static_cast<unsigned char>(c)) : !IsDigit(c)) return std::nullopt;
  }
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > (hex ? 8u : 10u)) return std::nullopt;
  const uint64_t magnitude = std::strtoull(std::string(digits).c_str(), nullptr, hex ? 16 : 10);
  if (hex) {
    const uint32_t bits = static_cast<uint32_t>(magnitude);
    return static_cast<int32_t>(negative ? 0u - bits : bits);
  }
  if (magnitude > (negative ? 2147483648ULL : 2147483647ULL)) return std::nullopt;
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                       : static_cast<int64_t>(magnitude));
}

void CheckWhole(std::string_view text) {
  const int32_t expected = ReadWholeText(text).value_or(0);
  const int32_t got = WholeFromText(text);
  FUZZ_CHECK(got == expected, "\"%s\" gave %d, not %d", std::string(text).c_str(), got, expected);
}

}  // namespace
}  // namespace sylvaxis::fuzzing

FUZZ_INITIALIZE_IN_ARITHMETIC_MODE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sylvaxis::fuzzing;
  // A value in a parameter file has at most 254 characters; the error bound
  // of the digit-by-digit reading holds for a few hundred digits.
  constexpr size_t kLongestValue = 300;
  const std::string_view text(reinterpret_cast<const char*>(data),
                              size < kLongestValue ? size : kLongestValue);
  CheckReal(text);
  CheckWhole(text);
  FUZZ_CHECK(ControlWord() == kArithmeticMode, "control word %04X", ControlWord());
  return 0;
}
