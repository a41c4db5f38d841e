// The scene text of one segment: a cone for a branch, a placed leaf object
// for a leaf. Every number is the 23-character text of FormatReal.
//
//   cone { < x, y, z >, r0 < ex, ey, ez >, r1 }               211 characters
//   sphere { ... } scale s rotate < .. > translate < .. > }   245 characters
//   object{NAME scale s rotate < .. > translate < .. > }      208 + |NAME|
//
// Records are never cut: a long leaf object name gives a long line. The
// tools read them back through scene/scene_reader.h.
#pragma once

#include <string>
#include <string_view>

#include "numbers/format_real.h"
#include "numbers/real48.h"
#include "params/tree_parameters.h"

namespace sylvaxis {

inline constexpr size_t kBranchRecordLength = 211;
inline constexpr size_t kBuiltInLeafRecordLength = 245;
inline constexpr size_t kNamedLeafRecordBaseLength = 208;

// The built-in leaf shape, used when leafobject is exactly "sylvaxisleaf".
inline constexpr const char* kBuiltInLeaf = "sphere { < 0, 1, 0 >, 1 scale < 1, 2, 0.5 > ";

// The text that opens every leaf record of the run: the built-in leaf, or
// "object{" and the leafobject name.
std::string LeafRecordOpening(const TreeParameters& params);

// The length of every leaf record of the run.
inline size_t LeafRecordLength(std::string_view opening) {
  return opening.size() + (kNamedLeafRecordBaseLength - 7);
}

// A segment's start point (x, y, z) and end point (ex, ey, ez).
struct SegmentPlace {
  Real48 x, y, z;
  Real48 ex, ey, ez;
};

// A segment's direction as the grower computes it from its angles:
// sinA = Sin a, up = Cos a * Cos b, sinB = Sin b.
struct SegmentDirection {
  Extended sinA, up, sinB;
};

// Writes the branch record of the segment at `place` into out, which has
// room for kBranchRecordLength characters (no terminating zero).
void WriteBranchRecord(const TreeParameters& params, const SegmentPlace& place, Real48 len,
                       Real48 divisionFactor, char* out);

// Writes the leaf record of the segment starting at `place` (its end point
// is not used) into out, which has room for LeafRecordLength characters.
void WriteLeafRecord(const TreeParameters& params, std::string_view opening,
                     const SegmentPlace& place, Real48 len, const SegmentDirection& direction,
                     char* out);

// Rewrites only the rotation of the leaf record in `out`: for a leaf whose
// start point and length equal those of the record already there (a
// sibling's), the rest of the text is the same.
void RewriteLeafRotation(std::string_view opening, const SegmentDirection& direction, char* out);

// Replaces `out` with the cone from (x, y, z) to (ex, ey, ez): base radius
// len / radiusDivisor, cap radius (len / divisionFactor) / radiusDivisor, both
// formatted from the extended quotients.
void BranchRecord(const TreeParameters& params, Real48 x, Real48 y, Real48 z, Real48 ex, Real48 ey,
                  Real48 ez, Real48 len, Real48 divisionFactor, std::string& out);

// Replaces `out` with the leaf at (x, y, z): scaled by (len * 2) / radiusDivisor,
// rotated by the direction (Sin a, Cos a * Cos b, Sin b) in degrees.
void LeafRecord(const TreeParameters& params, Real48 x, Real48 y, Real48 z, Real48 len, Real48 a,
                Real48 b, std::string& out);

}  // namespace sylvaxis
