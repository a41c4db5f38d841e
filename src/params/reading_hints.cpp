/*
 * Builds the explanation for a line whose key is not known, or for a value that is not a number,
 * out of the bytes that were read. For a key, whole-line and encoding causes return at once;
 * otherwise each deviation is stripped from a local view and noted, and the lowered remainder is
 * matched by edit distance against kParameterReference. For a number, the value is parsed without
 * its trailing blanks to see whether they alone spoiled it. The functions work on views and local
 * copies, so the caller's text stays as it was.
 */
#include "params/reading_hints.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ending/console_text.h"
#include "params/number_text.h"
#include "params/parameter_reference.h"

namespace sylvaxis {

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The key between quotes, every byte outside printable ASCII as \xNN, so a
// byte-order mark, a no-break space or a tab is as plain as a letter.
std::string KeyShown(std::string_view key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown = "\"";
  size_t kept = 0;
  for (const char c : key) {
    // Tested before a byte is added, so a key of exactly kLongestQuote bytes is shown whole. The
    // limit counts bytes of the key, not characters written: a tab, shown as \x09, counts once.
    if (kept >= kLongestQuote) {
      shown += "...";
      break;
    }
    // A plain char may be negative, and its shifted value would then index outside kHex.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      shown += '\\';
      shown += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    }
    ++kept;
  }
  return shown + "\"";
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Levenshtein distance, the words being a key's length or a line's.
size_t EditDistance(std::string_view a, std::string_view b) {
  // One row is enough: before pass i, row[j] is the distance from the first i - 1 bytes of a to
  // the first j bytes of b. The pass overwrites it from left to right, so `diagonal` keeps the old
  // row[j - 1] for the substitution case.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

int NearestKey(std::string_view word) {
  int nearest = -1;
  size_t best = 3;
  for (size_t i = 0; i < kParameterReference.size(); ++i) {
    const std::string_view key = kParameterReference[i].key;
    const size_t distance = EditDistance(word, key);
    // Starting `best` at 3 admits two edits at most, and the second test scales that down: a key
    // of 6 letters allows 2 edits, one of 3 to 5 letters allows 1. On equal distances the earlier
    // table entry stays.
    if (distance < best && distance * 3 <= key.size()) {
      best = distance;
      nearest = static_cast<int>(i);
    }
  }
  return nearest;
}

std::string UnknownKeyLine(std::string_view path, size_t lineNumber, std::string_view line) {
  const std::string start =
      "sylvaxis: " + ConsoleEscaped(path) + ", line " + std::to_string(lineNumber) + ": ";
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    return start + "the line " + KeyShown(line) + " has no \"=\": a line sets a key as key=value";
  }
  if (equals == 0) return start + "the line " + KeyShown(line) + " has no key before its \"=\"";
  std::string_view key = line.substr(0, equals);
  // Quoted before anything is stripped, so the message shows the key as it stands in the file.
  const std::string unknown = start + "the key " + KeyShown(key) + " is unknown";
  if (lineNumber == 1 && (key.starts_with("\xFF\xFE") || key.starts_with("\xFE\xFF"))) {
    return unknown +
           ": the file is UTF-16 (a byte-order mark at its start); save it as ASCII or UTF-8";
  }
  // Only an LF before the first "=" gets here; one after it lies in the value, which
  // NotANumberCause looks at.
  if (key.find('\n') != std::string_view::npos) {
    return unknown +
           ": it holds an LF without a CR before it, which ends no line here; end every line "
           "with CR LF (unix2dos converts the file)";
  }
  // Each way the key differs from one that is meant, undone in turn.
  std::vector<std::string> causes;
  bool byteOrderMark = false;
  if (lineNumber == 1 && key.starts_with(kUtf8ByteOrderMark)) {
    key.remove_prefix(kUtf8ByteOrderMark.size());
    byteOrderMark = true;
  }
  if (!key.empty() && IsBlank(key.front())) {
    while (!key.empty() && IsBlank(key.front())) key.remove_prefix(1);
    causes.emplace_back("a blank before the key");
  }
  // A key of blanks alone is already empty here, so it is noted once, as a blank before the key.
  if (!key.empty() && IsBlank(key.back())) {
    while (!key.empty() && IsBlank(key.back())) key.remove_suffix(1);
    causes.emplace_back("a blank before =");
  }
  std::string lower(key);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Compared after the stripping, so that blanks or a mark do not count as capitals.
  if (lower != key) causes.emplace_back("a capital letter (keys are lower case)");
  const int nearest = NearestKey(lower);
  if (nearest < 0) {
    // The mark is a cause whatever follows it; the others only lead to a key.
    return unknown +
           (byteOrderMark ? ": a byte-order mark at the start of the file (save it "
                            "without one); "
                          : "; ") +
           "sylvaxis --parameters lists every key";
  }
  // Put in front because it comes first in the file, and only now because the return above words
  // it itself.
  if (byteOrderMark) causes.insert(causes.begin(), "a byte-order mark at the start of the file");
  std::string text = unknown;
  // With a table key branches, "Branches " gives ": a blank before = and a capital letter (keys
  // are lower case)". With no cause noted, the suggestion follows directly.
  for (size_t i = 0; i < causes.size(); ++i) text += (i == 0 ? ": " : " and ") + causes[i];
  return text + "; did you mean " + std::string(kParameterReference[nearest].key) + "?";
}

std::string NotANumberCause(std::string_view value, bool whole) {
  if (value.find('\n') != std::string_view::npos) {
    return " (an LF without a CR before it ends no line, so the next line runs into the value: "
           "end every line with CR LF)";
  }
  std::string_view trimmed = value;
  while (!trimmed.empty() && IsBlank(trimmed.back())) trimmed.remove_suffix(1);
  bool valid = false;
  // Without a trailing blank there is nothing to blame, and `valid` stays false. For "12 " the
  // text "12" is tried, by the parser that fits the field's kind.
  if (trimmed.size() < value.size()) {
    if (whole) {
      WholeFromText(trimmed, &valid);
    } else {
      RealFromText(trimmed, &valid);
    }
  }
  if (valid) return " (nothing is trimmed: a blank after the number is part of it)";
  return "";
}

}  // namespace sylvaxis
