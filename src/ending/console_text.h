// Text from outside the program (file names, parameter values, scene lines,
// environment variables) as the console shows it, so that no byte of it can
// act on the terminal: an escape sequence that sets the window's title, moves
// the cursor or answers back, a bell, a NUL.
//
// A control character is a byte below 0x20, DEL (0x7F), a C1 control
// (U+0080 to U+009F, as UTF-8 or as a lone byte, which some terminals take
// as ESC [), or a byte that is no part of a whole UTF-8 character. Every
// other character, UTF-8 ones included, is shown as it is.
//
//   ConsoleEscaped("a\x1b]0;t\x07")   a\x1b]0;t\x07       each byte as \xNN
//   ConsoleEscaped("C:\\x")            C:\\x               so \x1b is never a name's own
//   ConsoleQuoted("say \"hi\"")        "say \"hi\""
//   TerminalShown("a\x1b]0;t\x07")    a?]0;t?             one ? a character, as ls does
//
// No function allocates but those that return a string; none reads the
// locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sylvaxis {

// Quotes are cut after this many bytes of their shown text, "..." marking
// the cut: a line of a parameter file or a scene stays one line of
// the console.
inline constexpr size_t kLongestQuote = 80;

// For the lines of our own ("sylvaxis: ", "sylvaxis-mesh: "): each byte of a
// control character as \xNN (lower-case hexadecimal), a backslash as \\.
std::string ConsoleEscaped(std::string_view text);

// The same between double quotes, a quote inside as \", cut after
// kLongestQuote shown bytes (never inside an escape or a UTF-8
// character) with "..." before the closing quote.
std::string ConsoleQuoted(std::string_view text);

// ConsoleEscaped into out, for a report made where nothing may be allocated
// (a signal handler): writes at most room bytes, only whole escapes and
// characters, and returns how many. No terminating zero.
size_t ConsoleEscapedInto(std::string_view text, char* out, size_t room);

// For the lines the program's dialogue shows as they are: each control
// character as one "?" (a C1 control's two UTF-8 bytes as one), the rest as
// it is. Meant for a console that is a terminal; elsewhere such a line keeps
// its bytes.
std::string TerminalShown(std::string_view text);

// For a consumer that takes only UTF-8 (glTF's JSON): text that is valid
// UTF-8 as it is, and other text (a Latin-1 tree name, Eiche\xfc) with each
// byte as the character of its number, U+0000 to U+00FF, as Latin-1 numbers
// them, so that every byte is kept and encoding the text as Latin-1 gives
// them back.
std::string Utf8OrLatin1(std::string_view text);

// Every byte of `bytes` as the character of its number (U+0000 to U+00FF),
// in UTF-8: 8-bit text read as Latin-1, whatever it holds.
std::string Latin1AsUtf8(std::string_view bytes);

}  // namespace sylvaxis
