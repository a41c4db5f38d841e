// The mesh formats' own number reader and writer, used where the C++
// library has no floating-point from_chars and to_chars (the Studio's
// WebAssembly engine), against the library's on this build: the same text
// for every float tried, and the same double, end and error for every text.
#include "numbers/number_chars.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace sylvaxis {
namespace {

std::string Portable(float v) {
  char text[64];
  const auto [end, error] = PortableWriteShortestFloat(text, text + sizeof text, v);
  EXPECT_EQ(error, std::errc());
  return std::string(text, end);
}

std::string Library(float v) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// Reports at most a few differences, and how many there were.
struct Differences {
  int count = 0;
  void Add(const std::string& what) {
    if (++count <= 5) ADD_FAILURE() << what;
  }
  ~Differences() { EXPECT_EQ(count, 0) << count << " differences"; }
};

void CompareWrite(float v, Differences& differences) {
  const std::string portable = Portable(v);
  const std::string library = Library(v);
  if (portable != library) {
    differences.Add("bits " + std::to_string(std::bit_cast<uint32_t>(v)) + ": " + portable +
                    " instead of " + library);
  }
}

TEST(PortableWriteShortestFloat, WritesWhatToCharsWrites) {
  Differences differences;
  // The values where the shortest text is hardest: each power of two (whose
  // lower neighbour is nearer than its upper one) and the floats beside it,
  // every subnormal's binade, the ends of the range, and the specials.
  for (uint32_t exponent = 0; exponent < 255; ++exponent) {
    for (uint32_t significand : {0u, 1u, 2u, 3u, 0x7FFFFEu, 0x7FFFFFu, 0x400000u, 0x1234u}) {
      for (uint32_t sign : {0u, 0x80000000u}) {
        CompareWrite(std::bit_cast<float>(sign | exponent << 23 | significand), differences);
      }
    }
  }
  for (float v : {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity(), FLT_MAX, FLT_MIN, FLT_TRUE_MIN, 1e-4f,
                  1e-5f, 1e6f, 1e7f, 123456.0f, 1234567.0f, 12345678.0f, 0.1f, 0.3f, 2.5f}) {
    CompareWrite(v, differences);
  }
  EXPECT_EQ(Portable(std::numeric_limits<float>::quiet_NaN()),
            Library(std::numeric_limits<float>::quiet_NaN()));
  // Whole numbers and short decimals, where fixed and scientific compete.
  for (int i = -100000; i <= 100000; i += 7) {
    CompareWrite(static_cast<float>(i), differences);
    CompareWrite(static_cast<float>(i) / 1000.0f, differences);
    CompareWrite(static_cast<float>(i) * 1e9f, differences);
  }
  // And floats of every kind at random.
  std::mt19937 random(20261225);
  for (int i = 0; i < 400000; ++i) {
    const float v = std::bit_cast<float>(static_cast<uint32_t>(random()));
    if (!std::isnan(v)) CompareWrite(v, differences);
  }
}

TEST(PortableWriteShortestFloat, RefusesTooSmallABuffer) {
  char text[4];
  const auto [end, error] = PortableWriteShortestFloat(text, text + sizeof text, 1.5e-20f);
  EXPECT_EQ(error, std::errc::value_too_large);
  EXPECT_EQ(end, text + sizeof text);
}

void CompareRead(const std::string& text, Differences& differences) {
  const char* first = text.data();
  const char* last = first + text.size();
  double portable = -7.25, library = -7.25;
  const auto p = PortableReadDouble(first, last, portable);
  const auto l = std::from_chars(first, last, library, std::chars_format::general);
  const bool same = p.ptr == l.ptr && p.ec == l.ec &&
                    (std::bit_cast<uint64_t>(portable) == std::bit_cast<uint64_t>(library) ||
                     (std::isnan(portable) && std::isnan(library) &&
                      std::signbit(portable) == std::signbit(library)));
  if (!same) {
    char values[80];
    std::snprintf(values, sizeof values, "%a (%d, %d) instead of %a (%d, %d)", portable,
                  static_cast<int>(p.ptr - first), static_cast<int>(p.ec), library,
                  static_cast<int>(l.ptr - first), static_cast<int>(l.ec));
    differences.Add("\"" + text + "\": " + values);
  }
}

TEST(PortableReadDouble, ReadsWhatFromCharsReads) {
  Differences differences;
  // The forms that end or refuse a number, and the edges of the range.
  for (const char* text : {"",
                           "-",
                           ".",
                           "-.",
                           "+1",
                           " 1",
                           "1.",
                           ".5",
                           "-.5e1",
                           "1e",
                           "1e+",
                           "1e-",
                           "1E5",
                           "1.5e-3x",
                           "00012",
                           "0x1p3",
                           "inf",
                           "-inf",
                           "INFINITY",
                           "infinit",
                           "nan",
                           "-nan",
                           "nan(abc)",
                           "nan(",
                           "nan(a b)",
                           "NaN",
                           "0",
                           "-0",
                           "0e999999",
                           "0.000",
                           "1e-400",
                           "-1e-400",
                           "1e400",
                           "4e-320",
                           "-1e-310",
                           "2.4703282292062328e-324",
                           "2.4703282292062327e-324",
                           "1.7976931348623157e308",
                           "1.7976931348623159e308",
                           "1e-4000000000000000000000",
                           "123456789012345678901234567890",
                           "0.000000000000000000000000000001234",
                           "1e22",
                           "1e23",
                           "9007199254740993",
                           "999999999999999",
                           "9999999999999999",
                           "1.000000000000000",
                           "-8.57668672009595E-0002",
                           "4.43375988364534E-0003",
                           "7.10241802380551E-0001 ,"}) {
    CompareRead(text, differences);
  }
  // Numbers as the scene writes them, as C writes them at every precision,
  // and as random digit strings with exponents all about.
  std::mt19937_64 random(1225);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int i = 0; i < 100000; ++i) {
    const double v = std::ldexp(unit(random), static_cast<int>(random() % 200) - 100);
    char text[64];
    std::snprintf(text, sizeof text, "%.14E", v);
    CompareRead(text, differences);
    std::snprintf(text, sizeof text, "%.*g", static_cast<int>(random() % 18) + 1, v);
    CompareRead(text, differences);
    std::string digits = random() % 2 ? "-" : "";
    const int count = static_cast<int>(random() % 24) + 1;
    for (int k = 0; k < count; ++k) {
      if (k == static_cast<int>(random() % 30)) digits += '.';
      digits += static_cast<char>('0' + random() % 10);
    }
    digits += "e" + std::to_string(static_cast<int>(random() % 700) - 350);
    CompareRead(digits, differences);
  }
}

}  // namespace
}  // namespace sylvaxis
