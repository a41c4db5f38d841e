/*
 * Compares exact bytes to check how text with control characters or malformed UTF-8 is made fit to
 * print. One table runs each input through both the escaping and the question-mark form. The
 * quoted and fixed-buffer forms are then tried on either side of their length limits, and a last
 * table covers the fallback from UTF-8 to Latin-1. The tests share no state, so their order does
 * not matter.
 */
#include "ending/console_text.h"

#include <gtest/gtest.h>

#include <string>

namespace sylvaxis {
namespace {

struct TextCase {
  const char* why;
  std::string text;
  std::string escaped;   // ConsoleEscaped
  std::string terminal;  // TerminalShown
};

TEST(ConsoleText, ControlCharactersAreEscapedOrShownAsQuestionMarks) {
  const TextCase cases[] = {
      {"plain text as it is", "oak.ini", "oak.ini", "oak.ini"},
      {"an escape sequence that sets the window's title", "\x1b]0;PWNED\x07", R"(\x1b]0;PWNED\x07)",
       "?]0;PWNED?"},
      {"NUL, a line feed, a carriage return and DEL", std::string("a\0b\nc\rd\x7f", 8),
       R"(a\x00b\x0ac\x0dd\x7f)", "a?b?c?d?"},
      {"a backslash is doubled, so an escape is never a name's own", R"(C:\x1b)", R"(C:\\x1b)",
       R"(C:\x1b)"},
      {"UTF-8 characters stay", "B\xc3\xa4ume \xe6\xa8\xb9 \xf0\x9f\x8c\xb3",
       "B\xc3\xa4ume \xe6\xa8\xb9 \xf0\x9f\x8c\xb3", "B\xc3\xa4ume \xe6\xa8\xb9 \xf0\x9f\x8c\xb3"},
      {"a C1 control as UTF-8 (CSI) is one character",
       "a\xc2\x9b"
       "2J",
       R"(a\xc2\x9b2J)", "a?2J"},
      {"a lone C1 byte, which 8-bit terminals take as CSI",
       "a\x9b"
       "2J",
       R"(a\x9b2J)", "a?2J"},
      {"bytes of no whole UTF-8 character: stray, cut, overlong, surrogate, beyond U+10FFFF",
       "\x80|\xe6\xa8|\xc0\xaf|\xed\xa0\x80|\xf4\x90\x80\x80|\xff",
       R"(\x80|\xe6\xa8|\xc0\xaf|\xed\xa0\x80|\xf4\x90\x80\x80|\xff)", "?|??|??|???|????|?"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(ConsoleEscaped(c.text), c.escaped) << c.why;
    EXPECT_EQ(TerminalShown(c.text), c.terminal) << c.why;
  }
}

TEST(ConsoleText, QuotesAreEscapedAndCutAtWholeCharacters) {
  EXPECT_EQ(ConsoleQuoted(""), "\"\"");
  EXPECT_EQ(ConsoleQuoted("say \"hi\"\x1b"), R"("say \"hi\"\x1b")");
  const std::string full(kLongestQuote, 'x');
  EXPECT_EQ(ConsoleQuoted(full), "\"" + full + "\"");
  // The limit is inclusive and covers only what stands between the quotes; the dots come on top of
  // it.
  EXPECT_EQ(ConsoleQuoted(full + "y"), "\"" + full + "...\"");
  // A megabyte of NULs is one short line.
  std::string nuls;
  while (nuls.size() + 4 <= kLongestQuote) nuls += R"(\x00)";
  // Length is counted after escaping, four bytes for each NUL, so the loop stops at the last
  // escape that fits whole.
  EXPECT_EQ(ConsoleQuoted(std::string(1 << 20, '\0')), "\"" + nuls + "...\"");
  // An escape or a UTF-8 character that would pass the length is left out whole.
  EXPECT_EQ(ConsoleQuoted(std::string(kLongestQuote - 2, 'x') + "\x1b"),
            "\"" + std::string(kLongestQuote - 2, 'x') + "...\"");
  EXPECT_EQ(ConsoleQuoted(std::string(kLongestQuote - 1, 'x') + "\xc3\xa4"),
            "\"" + std::string(kLongestQuote - 1, 'x') + "...\"");
}

TEST(ConsoleText, TheFixedBufferFormWritesOnlyWholeEscapes) {
  char out[8];
  EXPECT_EQ(ConsoleEscapedInto("ab\x1b", out, sizeof out), 6u);
  EXPECT_EQ(std::string(out, 6), R"(ab\x1b)");
  // Five letters and a four-byte escape need nine bytes, one more than the buffer has, so the
  // escape is dropped and the count stays 5.
  EXPECT_EQ(ConsoleEscapedInto("abcde\x1b", out, sizeof out), 5u);
  EXPECT_EQ(std::string(out, 5), "abcde");
}

TEST(ConsoleText, TextThatIsNotUtf8IsCarriedOverAsLatin1) {
  const struct {
    const char* why;
    std::string text;
    std::string utf8;
  } cases[] = {
      {"ASCII as it is", "Oak\x7f\x01", "Oak\x7f\x01"},
      {"UTF-8 as it is", "Eiche\xc3\xbc \xf0\x9f\x8c\xb3", "Eiche\xc3\xbc \xf0\x9f\x8c\xb3"},
      {"a Latin-1 name", "Eiche\xfc", "Eiche\xc3\xbc"},
      {"every byte of a text with one stray byte", "\xc3\xbc\x80", "\xc3\x83\xc2\xbc\xc2\x80"},
      {"a cut character, an overlong form, a surrogate", "\xe6\xa8|\xc0\xaf|\xed\xa0\x80",
       "\xc3\xa6\xc2\xa8|\xc3\x80\xc2\xaf|\xc3\xad\xc2\xa0\xc2\x80"},
  };
  // One bad byte decides for the whole text: C3 BC alone is valid, but with a stray 80 after it
  // each byte is converted singly, C3 to C3 83, BC to C2 BC and 80 to C2 80.
  for (const auto& c : cases) EXPECT_EQ(Utf8OrLatin1(c.text), c.utf8) << c.why;
}

}  // namespace
}  // namespace sylvaxis
