/*
 * Turns POV-Ray colour text into Colour values, either a whole file of declarations into a table
 * by name or one texture line into a single colour. Both ways cut the text into tokens and hand
 * them to the same parser, which looks names up in the table built so far. Tokens are views into
 * the caller's text, so that text has to outlive them. Text that is not an understood colour gives
 * no value, while an unreadable file or a declared colour that is not finite throws ColoursError.
 */
#include "mesh/materials.h"

#include <glob.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "ending/console_text.h"
#include "mesh/number_chars.h"
#include "mesh/whole_file.h"

namespace sylvaxis::mesh {

namespace {

// Tokens of POV-Ray text: words, numbers and single punctuation characters.
std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  const auto isWord = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (text.substr(i, 2) == "//") {
      break;
    } else if (isWord(c) ||
               ((c == '-' || c == '+') && i + 1 < text.size() && isWord(text[i + 1]))) {
      size_t j = i + 1;
      // A sign stays inside a token only straight after an e, so "2*-1.5e-3" gives "2", "*" and
      // "-1.5e-3", while "1-5" gives "1" and "-5".
      while (j < text.size() && (isWord(text[j]) || ((text[j] == '-' || text[j] == '+') &&
                                                     (text[j - 1] == 'e' || text[j - 1] == 'E')))) {
        ++j;
      }
      tokens.push_back(text.substr(i, j - i));
      i = j;
    } else {
      tokens.push_back(text.substr(i, 1));
      ++i;
    }
  }
  return tokens;
}

std::optional<double> ToNumber(std::string_view token) {
  double value = 0;
  const char* first = token.data();
  if (!token.empty() && token[0] == '+') ++first;
  const auto [end, error] = ReadDouble(first, token.data() + token.size(), value);
  // The number has to fill the whole token: "1.5x" is refused rather than read as 1.5.
  if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

// A colour expression from tokens[at] on, to the end of the tokens.
std::optional<Colour> ParseColour(const std::vector<std::string_view>& t, size_t at,
                                  const ColourTable& colours) {
  if (at < t.size() && (t[at] == "color" || t[at] == "colour")) ++at;
  if (at >= t.size()) return std::nullopt;
  if (t[at] == "rgb" || t[at] == "rgbf" || t[at] == "rgbt" || t[at] == "rgbft") {
    ++at;
    if (at < t.size() && t[at] == "<") {
      // A filter or transmit value after the third is passed over.
      std::vector<double> v;
      // The step in the body lands on the comma and the one in the loop header passes it, so a
      // comma with no number after it is refused.
      for (++at;; ++at) {
        const auto n = at < t.size() ? ToNumber(t[at]) : std::nullopt;
        if (!n) return std::nullopt;
        v.push_back(*n);
        if (++at >= t.size() || t[at] != ",") break;
      }
      // The ">" has to be the last token, so a vector followed by "* 2" gives no colour.
      if (at + 1 != t.size() || t[at] != ">" || v.size() < 3) return std::nullopt;
      return Colour{v[0], v[1], v[2]};
    }
    if (at + 1 == t.size()) {
      const auto n = ToNumber(t[at]);
      if (n) return Colour{*n, *n, *n};
    }
    return std::nullopt;
  }
  if (t[at] == "red" || t[at] == "green" || t[at] == "blue") {
    Colour c{0, 0, 0};
    // Reads pairs of keyword and number. A channel not named stays 0, a repeated one takes its
    // last value, and a keyword left without a number fails the check after the loop.
    while (at + 1 < t.size()) {
      const auto n = ToNumber(t[at + 1]);
      if (!n) return std::nullopt;
      if (t[at] == "red") {
        c.r = *n;
      } else if (t[at] == "green") {
        c.g = *n;
      } else if (t[at] == "blue") {
        c.b = *n;
      } else if (t[at] != "filter" && t[at] != "transmit") {
        return std::nullopt;
      }
      at += 2;
    }
    if (at != t.size()) return std::nullopt;
    return c;
  }
  // A name counts only once it is in the table, so a declaration can build on earlier ones but not
  // on later ones.
  const auto found = colours.find(t[at]);
  if (found == colours.end()) return std::nullopt;
  Colour c = found->second;
  if (at + 1 == t.size()) return c;
  if (at + 3 == t.size() && t[at + 1] == "*") {
    const auto k = ToNumber(t[at + 2]);
    if (k) return Colour{c.r * *k, c.g * *k, c.b * *k};
  }
  return std::nullopt;
}

}  // namespace

std::string FindColoursFile() {
  // Debian keeps it under the versioned folder; a build from source under
  // /usr/local. The newest version found wins.
  for (const char* pattern :
       {"/usr/share/povray*/include/colors.inc", "/usr/local/share/povray*/include/colors.inc"}) {
    glob_t found{};
    if (glob(pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
      // The path is copied before globfree releases the strings it comes from.
      std::string path = found.gl_pathv[found.gl_pathc - 1];
      globfree(&found);
      return path;
    }
    globfree(&found);
  }
  return "";
}

namespace {

[[noreturn]] void CannotRead(const std::string& path, const char* why) {
  throw ColoursError(ConsoleEscaped(path) + ": cannot read the colours: " + why);
}

}  // namespace

bool IsFinite(const Colour& c) {
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b);
}

bool IsWithinRange(const Colour& c) {
  const auto within = [](double v) { return v >= 0 && v <= 1; };
  return within(c.r) && within(c.g) && within(c.b);
}

Colour Clamped(const Colour& c) {
  return {std::clamp(c.r, 0.0, 1.0), std::clamp(c.g, 0.0, 1.0), std::clamp(c.b, 0.0, 1.0)};
}

// Decodes sRGB channels to linear light, 0.5 becoming about 0.214. Negative values take the
// straight part and so never reach pow, which would give NaN for a negative base.
Colour Linear(const Colour& display) {
  const auto linear = [](double c) {
    return c < 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return {linear(display.r), linear(display.g), linear(display.b)};
}

ColourTable ReadColours(const std::string& path) {
  ColourTable colours;
  std::string text;
  if (const std::optional<std::string> why = ReadWholeFile(path, text))
    CannotRead(path, why->c_str());
  // Each declaration runs from "#declare" to its ";".
  size_t at = 0;
  while ((at = text.find("#declare", at)) != std::string::npos) {
    const size_t declared = at;
    const size_t end = text.find(';', at);
    if (end == std::string::npos) break;
    // The 8 is the length of "#declare". "#declare Red = rgb <1, 0, 0>;" leaves "Red", "=" and
    // then the expression from token 2 on.
    const std::vector<std::string_view> t =
        Tokens(std::string_view(text).substr(at + 8, end - at - 8));
    at = end;
    if (t.size() < 3 || t[1] != "=") continue;
    const std::optional<Colour> c = ParseColour(t, 2, colours);
    // Scaling a finite named colour can still overflow to infinity, hence the check on the result.
    if (c && !IsFinite(*c)) {
      const auto line =
          1 + std::count(text.begin(), text.begin() + static_cast<long>(declared), '\n');
      throw ColoursError(ConsoleEscaped(path) + ":" + std::to_string(line) + ": the colour " +
                         ConsoleEscaped(t[0]) + " is not finite");
    }
    // The key is an owned string because the token's text goes away on return. A later declaration
    // of the same name replaces the earlier one.
    if (c) colours[std::string(t[0])] = *c;
  }
  return colours;
}

std::optional<Colour> TextureColour(std::string_view line, const ColourTable& colours) {
  std::vector<std::string_view> t = Tokens(line);
  if (t.size() >= 3 && t[0] == "pigment" && t[1] == "{" && t.back() == "}") {
    t.erase(t.begin(), t.begin() + 2);
    t.pop_back();
  }
  // The keyword is optional to ParseColour but required here, so a line holding just a colour's
  // name gives nothing.
  if (t.empty() || (t[0] != "color" && t[0] != "colour")) return std::nullopt;
  return ParseColour(t, 0, colours);
}

}  // namespace sylvaxis::mesh
