#include "params/number_text.h"

#include "numbers/format_real.h"

namespace sylvaxis {

namespace {

// An exponent this large in magnitude is refused before any scaling.
constexpr int kExponentLimit = 4999;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexDigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The text after its leading blanks; a tab is no blank here.
std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// Takes a leading "+" or "-" off the text; true for "-".
bool TakeSign(std::string_view& text) {
  if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
  bool negative = text.front() == '-';
  text.remove_prefix(1);
  return negative;
}

}  // namespace

Extended RealFromText(std::string_view text, bool* valid) {
  if (valid != nullptr) *valid = false;
  const Extended invalid = ExtendedFromInt(0);
  text = SkipBlanks(text);
  bool negative = TakeSign(text);

  // The mantissa: every digit of both runs, the point only counted.
  Extended mantissa = ExtendedFromInt(0);
  bool hasMantissa = false;
  int fractionDigits = 0;
  while (!text.empty() && IsDigit(text.front())) {
    mantissa = AppendDecimalDigit(mantissa, text.front() - '0');
    hasMantissa = true;
    text.remove_prefix(1);
  }
  if (!text.empty() && text.front() == '.') {
    hasMantissa = true;
    text.remove_prefix(1);
    while (!text.empty() && IsDigit(text.front())) {
      mantissa = AppendDecimalDigit(mantissa, text.front() - '0');
      ++fractionDigits;
      text.remove_prefix(1);
    }
  }
  if (!hasMantissa) return invalid;

  int exponent = 0;
  if (!text.empty() && (text.front() == 'E' || text.front() == 'e')) {
    text.remove_prefix(1);
    bool exponentNegative = TakeSign(text);
    if (text.empty() || !IsDigit(text.front())) return invalid;
    while (!text.empty() && IsDigit(text.front())) {
      // Stops growing once past the limit, so no digit count can overflow it.
      if (exponent < kExponentLimit) exponent = exponent * 10 + (text.front() - '0');
      text.remove_prefix(1);
    }
    if (exponent >= kExponentLimit) return invalid;
    if (exponentNegative) exponent = -exponent;
  }
  if (!text.empty()) return invalid;

  Extended value = ScaleByPowerOfTen(mantissa, exponent - fractionDigits);
  if (!IsFinite(value)) return invalid;
  if (valid != nullptr) *valid = true;
  return negative ? -value : value;
}

int32_t WholeFromText(std::string_view text, bool* valid) {
  if (valid != nullptr) *valid = false;
  constexpr int32_t invalid = 0;
  text = SkipBlanks(text);
  bool negative = TakeSign(text);

  uint32_t bits = 0;
  if (!text.empty() && text.front() == '$') {
    text.remove_prefix(1);
    if (text.empty()) return invalid;
    for (char c : text) {
      int digit = HexDigitValue(c);
      if (digit < 0) return invalid;
      // Leading zeros are not significant; a set bit about to leave the top
      // means more than 32 significant bits.
      if (bits >> 28 != 0) return invalid;
      bits = (bits << 4) | static_cast<uint32_t>(digit);
    }
    if (negative) bits = 0u - bits;
  } else {
    if (text.empty()) return invalid;
    // The magnitude of the most negative number, one more than the largest.
    const uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
    uint64_t magnitude = 0;
    for (char c : text) {
      if (!IsDigit(c)) return invalid;
      magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
      if (magnitude > limit) return invalid;
    }
    bits = static_cast<uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
  }
  if (valid != nullptr) *valid = true;
  return static_cast<int32_t>(bits);
}

}  // namespace sylvaxis
