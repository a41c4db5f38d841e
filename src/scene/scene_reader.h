// The reader of a scene file written by Sylvaxis, record by record, for the
// tools that read scenes back (sylvaxis-mesh, sylvaxis-forest). The scene's
// lines are those of scene_layout.h; its records, one a line, are
//
//   cone { <x, y, z >, r0 < ex, ey, ez >, r1 }                       a branch
//   sphere { < 0, 1, 0 >, 1 scale < 1, 2, 0.5 >  scale s rotate < rx, ry, rz >translate
//     < tx, ty, tz > }                                                the built-in leaf
//   object{<leaf object> scale s rotate < ... >translate < ... > }   or a named leaf
//
// Lines end in CR LF (a lone LF is taken too, for a file whose line ends were
// converted). Blanks between the tokens of a record may be any, so a record
// edited by hand still reads. Inside each union every line that starts with
// the record's first word is a record and the first other line is the
// texture, so a texture line may not start with "cone", "sphere" or "object".
// The whole file is never held: each record is handed on as it is read, and
// the reader's memory is one line.
#pragma once

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sylvaxis::scene {

// A cone record: a frustum from base (radius baseRadius) to cap (capRadius).
struct ConeRecord {
  double base[3];
  double baseRadius;
  double cap[3];
  double capRadius;
  long long line;  // where it stands in the scene file, for messages
};

// A leaf record: the sphere (centre, radius) scaled by the vector shape, then
// by scale, rotated by rotate (degrees, about x, then y, then z) and moved by
// translate. For a named leaf the sphere is the built-in leaf's, standing in
// for the object.
struct LeafRecord {
  bool builtIn;             // the built-in leaf, not object{...}
  std::string_view object;  // the named leaf object's text; empty for the built-in
  std::string_view text;    // the whole record line, as written
  double centre[3];
  double radius;
  double shape[3];
  double scale;
  double rotate[3];
  double translate[3];
  long long line;
};

// The built-in leaf's own sphere: centre <0, 1, 0>, radius 1, scaled <1, 2, 0.5>.
inline constexpr double kBuiltInCentre[3] = {0, 1, 0};
inline constexpr double kBuiltInRadius = 1;
inline constexpr double kBuiltInShape[3] = {1, 2, 0.5};

// What a scene holds besides its records.
struct SceneSummary {
  std::string generator;  // "Sylvaxis V1.0": the words after "// Created with "
  std::string name;       // the tree's identifier ("Tree1")
  std::string branchTexture;
  std::string leafTexture;
  long long branchTextureLine = 0, leafTextureLine = 0;
  std::string leafObject;  // the named leaf object; empty for the built-in leaf
  long long branches = 0;
  long long leaves = 0;
  long long lines = 0;
};

// A scene that is not one Sylvaxis writes: its line (0 for the file as a
// whole) and what is wrong with it.
struct SceneError : std::runtime_error {
  SceneError(long long at, const std::string& what) : std::runtime_error(what), line(at) {}
  long long line;
};

// A record of a kind whose handler is empty is counted but not parsed: a
// reading that needs only one kind passes over the other quickly, and only a
// reading with both handlers checks every record. `bytes`, when set, is
// given every piece of the file as it is read, in order, before its lines
// are looked at: a scene from a pipe is kept that way for the readings after
// the first. A record line handler (`branchLine`, `leafLine`) takes the
// place of its kind's handler: the record's line and its number, unparsed
// and unchecked, for a reader that parses the records elsewhere, with
// ParseCone and ParseLeaf and, for the leaves, CheckLeafObject.
struct RecordHandlers {
  std::function<void(const ConeRecord&)> branch;
  std::function<void(const LeafRecord&)> leaf;
  std::function<void(const char*, size_t)> bytes;
  std::function<void(std::string_view, long long)> branchLine;
  std::function<void(std::string_view, long long)> leafLine;
};

// Reads the scene from file (at its start) to its end and hands each record
// to the handlers in file order. Throws SceneError at the first line that
// breaks the layout above, on a number that is not finite or beyond the range
// of single precision, on a leaf object that differs from the first leaf's,
// and on a file that ends before its last line; a read error throws
// std::system_error. The handlers may throw too.
SceneSummary ReadScene(std::FILE* file, const RecordHandlers& handlers);

// The longest line the reader takes; the grower's lines are shorter.
inline constexpr size_t kLongestLine = 4096;

// Whether a line inside the branch or the leaf union is one of its records
// rather than its texture line: it starts with a record's first word.
bool IsBranchRecord(std::string_view line);
bool IsLeafRecord(std::string_view line);

// The text of each number of a record, in the order they stand: a branch's
// base point, base radius, cap point and cap radius; a leaf's translation is
// its last three.
struct RecordNumbers {
  std::string_view text[16];  // as many as the longest record has
  int count = 0;
};
inline constexpr int kConeBaseNumber = 0;
inline constexpr int kConeCapNumber = 4;

// A record line (without its line end) as a record; `line` is its number.
// Throws SceneError, at that line, as ReadScene does.
ConeRecord ParseCone(std::string_view text, long long line);
LeafRecord ParseLeaf(std::string_view text, long long line);

// The same, keeping the text of each number in `texts` too, for a tool that
// carries the numbers on as they were written: every number the grammar
// reads is taken, without the single-precision bound.
ConeRecord ParseCone(std::string_view text, long long line, RecordNumbers* texts);
LeafRecord ParseLeaf(std::string_view text, long long line, RecordNumbers* texts);

// Holds leaf `leaf` (counted from 1) to the first leaf's object, which the
// first leaf sets in scene.leafObject: every leaf of a scene is the same.
void CheckLeafObject(SceneSummary& scene, long long leaf, const LeafRecord& record);

}  // namespace sylvaxis::scene
