// FormatReal and StoreReal48 on any extended value the program can meet:
// every finite value the arithmetic can produce (normals, denormals, either
// zero), and the infinities and NaNs that the faults keep away from them.
// Six bytes of input are a Real48 in storage order instead.
//
// Properties: the text is always 23 characters of its shape and leaves the
// arithmetic mode alone; where the number formatter's 18 digits are
// guaranteed (|v| >= 2^-680, which holds every value the program formats)
// the text reads back within half a unit of its 15th digit; a stored value
// obeys the store's rules; and a Real48 survives being written as text and
// read back by the parameter file's converter.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_checks.h"
#include "numbers/format_real.h"
#include "params/number_text.h"

namespace sylvaxis::fuzzing {
namespace {

// The arithmetic produces only canonical encodings: the explicit leading bit
// is set exactly when the exponent field is not 0 (infinities and NaNs
// included).
Extended Canonical(const uint8_t* data, size_t size) {
  uint8_t raw[10] = {};
  std::memcpy(raw, data, size < 10 ? size : 10);
  ExtendedBits bits;
  std::memcpy(&bits.significand, raw, 8);
  bits.exponent = static_cast<uint16_t>((raw[8] | raw[9] << 8) & 0x7FFF);
  bits.negative = (raw[9] & 0x80) != 0;
  if (bits.exponent == 0) {
    bits.significand &= ~(1ULL << 63);
  } else {
    bits.significand |= 1ULL << 63;
  }
  return ExtendedFromBits(bits);
}

void CheckText(Extended v) {
  char text[32];
  std::memset(text, 0x7F, sizeof text);
  const uint16_t before = ControlWord();
  FormatReal(v, text);
  FUZZ_CHECK(ControlWord() == before, "FormatReal(%La) changed the control word", v.value);
  for (size_t i = kFormattedRealLength; i < sizeof text; ++i) {
    FUZZ_CHECK(text[i] == 0x7F, "FormatReal(%La) wrote past 23 characters", v.value);
  }
  const std::string asString = FormatReal(v);
  FUZZ_CHECK(asString.size() == 23 && std::memcmp(asString.data(), text, 23) == 0,
             "the two forms of FormatReal(%La) differ", v.value);
  const std::string shown(text, 23);

  if (!IsFinite(v)) {
    const char* word = IsNaN(v) ? "NAN" : (SignBit(v) ? "-INF" : "INF");
    const size_t n = std::strlen(word);
    FUZZ_CHECK(shown == std::string(23 - n, ' ') + word, "FormatReal(%La) = \"%s\"", v.value,
               shown.c_str());
    return;
  }
  bool shape = text[0] == (SignBit(v) ? '-' : ' ') && IsDigit(text[1]) && text[2] == '.' &&
               text[17] == 'E' && (text[18] == '+' || text[18] == '-');
  for (int i = 3; i < 17; ++i) shape = shape && IsDigit(text[i]);
  for (int i = 19; i < 23; ++i) shape = shape && IsDigit(text[i]);
  FUZZ_CHECK(shape, "FormatReal(%La) = \"%s\"", v.value, shown.c_str());

  const long double a = std::fabs(v.value);
  if (a == 0.0L) {
    FUZZ_CHECK(shown.substr(1) == "0.00000000000000E+0000", "FormatReal(%La) = \"%s\"", v.value,
               shown.c_str());
    return;
  }
  if (a < std::ldexp(1.0L, -680)) return;
  FUZZ_CHECK(text[1] != '0', "FormatReal(%La) = \"%s\"", v.value, shown.c_str());
  // The 15 digits round the 18-digit integer, itself rounded: at most half a
  // unit of the 15th digit and half a unit of the 18th, 5.005e-15 of the
  // value, and the scaling before them adds a few units of the 64th bit.
  const long double back = std::strtold(shown.c_str(), nullptr);
  FUZZ_CHECK(std::fabs(back - v.value) <= 5.01e-15L * a, "FormatReal(%La) = \"%s\" reads %La",
             v.value, shown.c_str(), back);
}

// A Real48 written as text and read back by the parameter file's converter
// is the same Real48: fifteen digits are more than its 40 bits need.
void CheckRoundTrip(Real48 r) {
  const std::string text = FormatReal(LoadReal48(r));
  std::optional<Real48> back = CheckedStore(RealFromText(text));
  FUZZ_CHECK(back && SameBits(back->value, r.value), "%La written \"%s\" reads back as %La",
             r.value.value, text.c_str(), back ? back->value.value : 0.0L);
}

}  // namespace
}  // namespace sylvaxis::fuzzing

FUZZ_INITIALIZE_IN_ARITHMETIC_MODE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sylvaxis;
  using namespace sylvaxis::fuzzing;
  FUZZ_CHECK(ControlWord() == kArithmeticMode, "control word %04X", ControlWord());
  if (size == 6) {
    std::array<uint8_t, 6> bytes;
    std::memcpy(bytes.data(), data, 6);
    const Real48 r = Real48FromBytes(bytes);
    FUZZ_CHECK(IsReal48Value(r.value), "bytes load as %La", r.value.value);
    CheckText(LoadReal48(r));
    CheckRoundTrip(r);
    return 0;
  }
  const Extended v = Canonical(data, size);
  CheckText(v);
  if (std::optional<Real48> r = CheckedStore(v)) {
    CheckText(LoadReal48(*r));
    CheckRoundTrip(*r);
  }
  return 0;
}
