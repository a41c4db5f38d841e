#include "ending/console_text.h"

namespace sylvaxis {

namespace {

// One character of the text: its length in bytes, and whether it is shown
// as it is.
struct Character {
  size_t length;
  bool plain;
};

// The length of the whole UTF-8 character at text[0], or 0 when none starts
// there (a stray continuation byte, an overlong form, a surrogate, a value
// beyond U+10FFFF, a cut character).
size_t Utf8Length(std::string_view text, char32_t& value) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length;
  char32_t lowest;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, lowest = 0x80, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, lowest = 0x800, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, lowest = 0x10000, value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

Character Next(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x20 || lead == 0x7F) return {1, false};
  if (lead < 0x80) return {1, true};
  char32_t value = 0;
  const size_t length = Utf8Length(text, value);
  if (length == 0) return {1, false};
  return {length, value > 0x9F};
}

// Writes the shown form of the character at the start of text to out (at
// least 8 bytes): the form ConsoleEscaped gives, with a quote escaped too
// when quoting. Returns its length.
size_t EscapeOne(std::string_view text, Character c, bool quoting, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (c.plain) {
    const char first = text[0];
    if (first == '\\' || (quoting && first == '"')) {
      out[0] = '\\';
      out[1] = first;
      return 2;
    }
    for (size_t i = 0; i < c.length; ++i) out[i] = text[i];
    return c.length;
  }
  size_t n = 0;
  for (size_t i = 0; i < c.length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    out[n++] = '\\';
    out[n++] = 'x';
    out[n++] = kHex[b >> 4];
    out[n++] = kHex[b & 0xF];
  }
  return n;
}

// Escapes text into out until the shown text would pass `limit` bytes;
// returns what was written and sets `cut` when some text was left.
size_t Escape(std::string_view text, bool quoting, char* out, size_t limit, bool& cut) {
  size_t used = 0;
  cut = false;
  while (!text.empty()) {
    const Character c = Next(text);
    char shown[16];
    const size_t n = EscapeOne(text, c, quoting, shown);
    if (used + n > limit) {
      cut = true;
      break;
    }
    for (size_t i = 0; i < n; ++i) out[used++] = shown[i];
    text.remove_prefix(c.length);
  }
  return used;
}

}  // namespace

std::string ConsoleEscaped(std::string_view text) {
  // No character grows by more than four times.
  std::string out(text.size() * 4, '\0');
  bool cut = false;
  out.resize(Escape(text, false, out.data(), out.size(), cut));
  return out;
}

std::string ConsoleQuoted(std::string_view text) {
  std::string out(kLongestQuote + 2, '\0');
  out[0] = '"';
  bool cut = false;
  out.resize(1 + Escape(text, true, out.data() + 1, kLongestQuote, cut));
  if (cut) out += "...";
  out += '"';
  return out;
}

size_t ConsoleEscapedInto(std::string_view text, char* out, size_t room) {
  bool cut = false;
  return Escape(text, false, out, room, cut);
}

std::string TerminalShown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Character c = Next(text);
    if (c.plain) {
      out.append(text.substr(0, c.length));
    } else {
      out += '?';
    }
    text.remove_prefix(c.length);
  }
  return out;
}

std::string Utf8OrLatin1(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    char32_t value;
    const size_t length =
        static_cast<unsigned char>(text[at]) < 0x80 ? 1 : Utf8Length(text.substr(at), value);
    if (length == 0) return Latin1AsUtf8(text);
    at += length;
  }
  return std::string(text);
}

std::string Latin1AsUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

}  // namespace sylvaxis
