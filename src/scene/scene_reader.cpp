/*
 * Reads a scene file back and holds it to the exact layout the writer produces. ReadScene drives
 * everything: NextLine cuts lines out of one refilled buffer, and Needed, ExpectLine and
 * DeclaredName check the fixed lines around the two unions. Record lines between them go raw to a
 * line handler or, parsed by ParseCone or ParseLeaf, to a record handler. The parsers walk a
 * Cursor along one line and can also be called on their own. A departure from the layout ends the
 * reading with a SceneError that carries the line number. Line views point into the shared buffer,
 * so text that must outlive the next read is copied first.
 */
#include "scene/scene_reader.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <vector>

#include "ending/console_text.h"
#include "numbers/number_chars.h"
#include "scene/scene_layout.h"

namespace sylvaxis::scene {

namespace {

constexpr size_t kChunk = 1 << 16;

// Lines from a file, through one fixed buffer.
struct LineSource {
  std::FILE* file;
  const std::function<void(const char*, size_t)>* copy;  // handed every piece read
  // A refill starts with at most kLongestLine + 1 characters held, so at least kChunk - 1 bytes
  // are free. The read therefore never asks for zero bytes, and a result of zero means end of file
  // or an error.
  std::vector<char> buffer = std::vector<char>(kChunk + kLongestLine);
  size_t begin = 0, end = 0;
  bool atEnd = false;
  long long number = 0;  // of the line last read
};

// The next line without its line end, or false at the end of the file. The
// view stays valid until the next call.
bool NextLine(LineSource& in, std::string_view& line) {
  for (;;) {
    const char* start = in.buffer.data() + in.begin;
    const size_t held = in.end - in.begin;
    const void* found = std::memchr(start, '\n', held);
    // At the end of the file, a last line without a line feed still counts as a line.
    if (found != nullptr || (in.atEnd && held > 0)) {
      size_t length =
          found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - start) : held;
      in.begin += found != nullptr ? length + 1 : length;
      ++in.number;
      // The carriage return goes before the length is checked, so a line of exactly kLongestLine
      // characters passes with either line end.
      if (length > 0 && start[length - 1] == '\r') --length;
      if (length > kLongestLine) {
        throw SceneError(in.number,
                         "line longer than " + std::to_string(kLongestLine) + " characters");
      }
      line = std::string_view(start, length);
      return true;
    }
    if (in.atEnd) return false;
    // One character above the limit is tolerated here because it may be the carriage return of a
    // longest line whose line feed is not read yet. This line is not counted yet, hence number +
    // 1.
    if (held > kLongestLine + 1) {
      throw SceneError(in.number + 1,
                       "line longer than " + std::to_string(kLongestLine) + " characters");
    }
    // The unfinished line moves to the front so that the next piece joins on to it. This
    // overwrites the buffer, which is why earlier views become invalid.
    std::memmove(in.buffer.data(), start, held);
    in.begin = 0;
    in.end = held;
    const size_t got = std::fread(in.buffer.data() + in.end, 1, in.buffer.size() - in.end, in.file);
    if (got == 0) {
      if (std::ferror(in.file))
        throw std::system_error(errno ? errno : EIO, std::generic_category());
      in.atEnd = true;
    }
    // Each piece is passed on once, as read and with its line ends, before any line completed by
    // it is returned.
    if (got > 0 && *in.copy) (*in.copy)(in.buffer.data() + in.end, got);
    in.end += got;
  }
}

std::string Shown(std::string_view text) {
  return ConsoleQuoted(text);
}

// A record line, token by token: blanks between tokens are skipped.
struct Cursor {
  std::string_view text;
  size_t at = 0;
  long long line;
  const char* what;                // "branch record", for messages
  RecordNumbers* texts = nullptr;  // when set, given each number's text
};

void SkipBlanks(Cursor& c) {
  while (c.at < c.text.size() && (c.text[c.at] == ' ' || c.text[c.at] == '\t')) ++c.at;
}

// Callers skip blanks first and leave the position at the offending token, so the column, counted
// from 1, points at it.
[[noreturn]] void Malformed(const Cursor& c, std::string_view expected) {
  std::string message = "malformed " + std::string(c.what) + ": expected " + std::string(expected);
  if (c.at < c.text.size()) {
    message += " at column " + std::to_string(c.at + 1) + ", found " + Shown(c.text.substr(c.at));
  } else {
    message += " at the end of the line";
  }
  throw SceneError(c.line, message);
}

// Matches a prefix, not a whole word, and needs no blank around tokens. The writer relies on this:
// it puts "rotate <" directly after the last digit of the scale.
void Expect(Cursor& c, std::string_view token) {
  SkipBlanks(c);
  if (c.text.substr(c.at, token.size()) != token) Malformed(c, "\"" + std::string(token) + "\"");
  c.at += token.size();
}

// Like Expect, but a missing token is no error: only the blanks before it are consumed.
bool Accept(Cursor& c, std::string_view token) {
  SkipBlanks(c);
  if (c.text.substr(c.at, token.size()) != token) return false;
  c.at += token.size();
  return true;
}

double Number(Cursor& c) {
  SkipBlanks(c);
  const char* first = c.text.data() + c.at;
  const char* last = c.text.data() + c.text.size();
  double value = 0;
  const auto [end, error] = ReadDouble(first, last, value);
  // Words such as "inf" and "nan" can be read as floating-point numbers, so a number that starts
  // with one of these letters is refused as malformed.
  if (end == first ||
      (first < last && (*first == 'i' || *first == 'n' || *first == 'I' || *first == 'N'))) {
    Malformed(c, "a number");
  }
  // When texts are collected, the number's own characters are appended and the range check is
  // skipped. The count is not reset here, so it must start at zero for each record. In the
  // writer's layout a cone gives 8 numbers, a named leaf 7 and the built-in leaf 14.
  if (c.texts != nullptr) {
    // Values beyond the range of a float are refused although they are read as doubles, so a
    // parsed record can be narrowed to float without overflow.
    c.texts->text[c.texts->count++] = std::string_view(first, static_cast<size_t>(end - first));
  } else if (error == std::errc::result_out_of_range || !std::isfinite(value) ||
             std::fabs(value) > FLT_MAX) {
    throw SceneError(c.line, "number out of range in " + std::string(c.what) + " at column " +
                                 std::to_string(c.at + 1) + ": " +
                                 Shown(std::string_view(first, static_cast<size_t>(end - first))));
  }
  // Moved only after the checks, so that the message above gives the column where the number
  // starts.
  c.at = static_cast<size_t>(end - c.text.data());
  return value;
}

void Vector(Cursor& c, double out[3]) {
  Expect(c, "<");
  out[0] = Number(c);
  Expect(c, ",");
  out[1] = Number(c);
  Expect(c, ",");
  out[2] = Number(c);
  Expect(c, ">");
}

// "scale <a, b, c>" or "scale s", as POV-Ray takes both.
void Scale(Cursor& c, double out[3]) {
  Expect(c, "scale");
  SkipBlanks(c);
  if (c.at < c.text.size() && c.text[c.at] == '<') {
    Vector(c, out);
  } else {
    out[0] = out[1] = out[2] = Number(c);
  }
}

void ExpectEnd(Cursor& c) {
  SkipBlanks(c);
  if (c.at != c.text.size()) Malformed(c, "the end of the line");
}

}  // namespace

ConeRecord ParseCone(std::string_view text, long long line) {
  return ParseCone(text, line, nullptr);
}

// Takes numbers in the order base point, base radius, cap point, cap radius, which is also the
// order of the collected texts.
ConeRecord ParseCone(std::string_view text, long long line, RecordNumbers* texts) {
  Cursor c{text, 0, line, "branch record", texts};
  ConeRecord cone;
  cone.line = line;
  Expect(c, kBranchRecordWord);
  Expect(c, "{");
  Vector(c, cone.base);
  Expect(c, ",");
  cone.baseRadius = Number(c);
  // The writer puts no comma between the base radius and the cap point ("r0 < ex"), so one is
  // accepted but not required.
  Accept(c, ",");
  Vector(c, cone.cap);
  Expect(c, ",");
  cone.capRadius = Number(c);
  Expect(c, "}");
  ExpectEnd(c);
  return cone;
}

LeafRecord ParseLeaf(std::string_view text, long long line) {
  return ParseLeaf(text, line, nullptr);
}

LeafRecord ParseLeaf(std::string_view text, long long line, RecordNumbers* texts) {
  Cursor c{text, 0, line, "leaf record", texts};
  LeafRecord leaf;
  leaf.line = line;
  leaf.text = text;
  SkipBlanks(c);
  if (Accept(c, kNamedLeafWord)) {
    Expect(c, "{");
    // The object's text runs up to the last " scale ": the name may itself
    // hold blanks, or even a scale of its own.
    const size_t scale = text.rfind(" scale ");
    // A " scale " found before the current position stands ahead of the opening brace and cannot
    // end the name. For "object{my scale leaf scale 2rotate <", the last match leaves "my scale
    // leaf" as the name.
    if (scale == std::string_view::npos || scale < c.at)
      Malformed(c, "an object name and \"scale\"");
    size_t from = c.at;
    while (from < scale && text[from] == ' ') ++from;
    leaf.builtIn = false;
    leaf.object = text.substr(from, scale - from);
    // Reached by "object{ scale 2", for example, where the match begins right after the brace and
    // nothing is left for the name.
    if (leaf.object.empty()) Malformed(c, "an object name");
    // Parsing resumes at the blank before "scale", so the common code below reads the placement of
    // both kinds of leaf.
    c.at = scale;
    // The record does not describe a named object's shape, so these fields get the built-in leaf's
    // values instead of staying unset.
    for (int i = 0; i < 3; ++i) {
      leaf.centre[i] = kBuiltInCentre[i];
      leaf.shape[i] = kBuiltInShape[i];
    }
    leaf.radius = kBuiltInRadius;
  } else {
    Expect(c, kBuiltInLeafWord);
    Expect(c, "{");
    Vector(c, leaf.centre);
    Expect(c, ",");
    leaf.radius = Number(c);
    Scale(c, leaf.shape);
    leaf.builtIn = true;
  }
  double scale[3];
  Scale(c, scale);
  // A leaf keeps a single factor, so the vector form passes only with three equal components: "<2,
  // 2, 2>" is read as 2, "<2, 2, 1>" is refused.
  if (scale[0] != scale[1] || scale[1] != scale[2]) Malformed(c, "one scale factor");
  leaf.scale = scale[0];
  Expect(c, "rotate");
  Vector(c, leaf.rotate);
  Expect(c, "translate");
  Vector(c, leaf.translate);
  Expect(c, "}");
  ExpectEnd(c);
  return leaf;
}

namespace {

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Stops at the first character that is not a lower-case letter, so "object{NAME" yields "object".
// An empty line yields an empty word, which matches no record kind.
std::string_view FirstWord(std::string_view line) {
  size_t from = 0;
  while (from < line.size() && (line[from] == ' ' || line[from] == '\t')) ++from;
  size_t to = from;
  while (to < line.size() && ((line[to] >= 'a' && line[to] <= 'z'))) ++to;
  return line.substr(from, to - from);
}

struct Reading {
  LineSource in;
  std::string_view line;
};

// The next line, which the layout needs: the file may not end here.
std::string_view Needed(Reading& r, std::string_view what) {
  if (!NextLine(r.in, r.line)) {
    // No line was read at all, so there is no line number to report and 0 is passed.
    if (r.in.number == 0) throw SceneError(0, "the file is empty, not a Sylvaxis scene");
    throw SceneError(r.in.number,
                     "the scene ends early: " + std::string(what) + " is missing after this line");
  }
  return r.line;
}

void ExpectLine(Reading& r, std::string_view want) {
  if (Needed(r, Shown(want)) != want) {
    throw SceneError(r.in.number, "expected " + Shown(want) + ", found " + Shown(r.line));
  }
}

// "#declare <name><suffix>": the name.
std::string DeclaredName(Reading& r, std::string_view suffix) {
  const std::string_view line = Needed(r, "the declaration \"#declare ...\"");
  const size_t opening = kDeclarationOpening.size();
  // The size test keeps the subtraction below from wrapping around. An empty name is accepted.
  if (!StartsWith(line, kDeclarationOpening) || !EndsWith(line, suffix) ||
      line.size() < opening + suffix.size()) {
    throw SceneError(r.in.number, "expected \"#declare <name>" + std::string(suffix) +
                                      "\", found " + Shown(line));
  }
  return std::string(line.substr(opening, line.size() - opening - suffix.size()));
}

}  // namespace

// Holds all leaves of a scene to one object. `leaf` counts from 1, and the first leaf sets the
// name the later ones are compared with; an empty name stands for the built-in leaf.
void CheckLeafObject(SceneSummary& scene, long long leaf, const LeafRecord& record) {
  if (leaf == 1) {
    scene.leafObject = std::string(record.object);
  } else if (record.object != scene.leafObject) {
    throw SceneError(
        record.line,
        "this leaf is " + (record.builtIn ? "the built-in leaf" : Shown(record.object)) +
            ", the first leaf was " +
            (scene.leafObject.empty() ? "the built-in leaf" : Shown(scene.leafObject)));
  }
}

SceneSummary ReadScene(std::FILE* file, const RecordHandlers& handlers) {
  // Only a pointer to the bytes handler is kept, so `handlers` must live until the reading ends.
  Reading r{LineSource{file, &handlers.bytes}, {}};
  SceneSummary scene;

  const std::string_view first = Needed(r, "the generator line");
  if (!StartsWith(first, kOurGeneratorLineStart)) {
    throw SceneError(1, "not a Sylvaxis scene: the first line does not start with \"" +
                            std::string(kOurGeneratorLineStart) + "\"");
  }
  const std::string_view words = first.substr(kGeneratorLineOpening.size());
  // Copied before the next read. A first line starting "// Created with Sylvaxis V1.0 - 3d" gives
  // "Sylvaxis V1.0"; without " - " the whole rest of the line is taken.
  scene.generator = std::string(words.substr(0, words.find(" - ")));

  scene.name = DeclaredName(r, kBranchesDeclared);
  ExpectLine(r, kUnionOpening);
  for (;;) {
    const std::string_view line = Needed(r, "the branch texture line");
    // The first line that does not open with a record word is taken as the texture, even when
    // empty. A record with a damaged first word therefore ends the loop, and the error appears at
    // the next line, where the closing brace is expected.
    if (!IsBranchRecord(line)) {
      scene.branchTexture = std::string(line);
      scene.branchTextureLine = r.in.number;
      break;
    }
    ++scene.branches;
    // The line handler takes precedence and gets the text unparsed, valid only during the call.
    // With neither handler set, records are counted but their syntax is not checked.
    if (handlers.branchLine) {
      handlers.branchLine(line, r.in.number);
    } else if (handlers.branch) {
      handlers.branch(ParseCone(line, r.in.number));
    }
  }
  ExpectLine(r, kUnionClosing);

  if (DeclaredName(r, kLeavesDeclared) != scene.name) {
    throw SceneError(r.in.number, "the leaves are declared under another name than the branches (" +
                                      Shown(scene.name) + ")");
  }
  ExpectLine(r, kUnionOpening);
  for (;;) {
    const std::string_view line = Needed(r, "the leaf texture line");
    if (!IsLeafRecord(line)) {
      scene.leafTexture = std::string(line);
      scene.leafTextureLine = r.in.number;
      break;
    }
    ++scene.leaves;
    // On this path the leaf is neither parsed nor compared with the first one, and
    // scene.leafObject stays empty. A handler that needs the check has to parse the line and call
    // CheckLeafObject itself.
    if (handlers.leafLine) {
      handlers.leafLine(line, r.in.number);
      continue;
    }
    if (!handlers.leaf) continue;
    const LeafRecord leaf = ParseLeaf(line, r.in.number);
    CheckLeafObject(scene, scene.leaves, leaf);
    handlers.leaf(leaf);
  }
  ExpectLine(r, kUnionClosing);

  for (const std::string& line : SceneTailLines(scene.name)) ExpectLine(r, line);
  std::string_view extra;
  // Reads on to the real end of the file, so the bytes handler receives all of it. Empty lines
  // after the closing line are allowed and count towards scene.lines.
  while (NextLine(r.in, extra)) {
    if (!extra.empty()) throw SceneError(r.in.number, "text after the end of the tree file");
  }
  scene.lines = r.in.number;
  return scene;
}

bool IsBranchRecord(std::string_view line) {
  return FirstWord(line) == kBranchRecordWord;
}

bool IsLeafRecord(std::string_view line) {
  const std::string_view word = FirstWord(line);
  return word == kBuiltInLeafWord || word == kNamedLeafWord;
}

}  // namespace sylvaxis::scene
