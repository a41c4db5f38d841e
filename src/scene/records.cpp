#include "scene/records.h"

#include <cstring>

#include "numbers/angles.h"
#include "numbers/format_real.h"

namespace sylvaxis {

namespace {

// Literal pieces are copied by their length, numbers written in place: every
// record has one fixed layout, so no length is looked up or grown.
template <size_t N>
char* Put(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + (N - 1);
}

char* PutFormattedReal(char* out, const Extended& v) {
  FormatReal(v, out);
  return out + kFormattedRealLength;
}

// The three coordinates of a point, as "x, y, z". Each is formatted from the
// place's own memory, where its fields are read directly (a copy would pass
// through the unit and back).
char* PutPoint(char* out, const Real48& x, const Real48& y, const Real48& z) {
  out = PutFormattedReal(out, x.value);
  out = Put(out, ", ");
  out = PutFormattedReal(out, y.value);
  out = Put(out, ", ");
  return PutFormattedReal(out, z.value);
}

// The three rotation angles in degrees: each direction component stored,
// converted, and formatted, on its fields.
char* PutRotation(char* out, const SegmentDirection& direction) {
  FormatRealFields(StoredDegreesFields(direction.sinA), out);
  out = Put(out + kFormattedRealLength, ", ");
  FormatRealFields(StoredDegreesFields(direction.up), out);
  out = Put(out + kFormattedRealLength, ", ");
  FormatRealFields(StoredDegreesFields(direction.sinB), out);
  return out + kFormattedRealLength;
}

// Where the rotation starts in a leaf record: after the opening, " scale ",
// the scale and "rotate <".
size_t RotationOffset(std::string_view opening) {
  return opening.size() + 7 + kFormattedRealLength + 8;
}

}  // namespace

void RewriteLeafRotation(std::string_view opening, const SegmentDirection& direction, char* out) {
  PutRotation(out + RotationOffset(opening), direction);
}

std::string LeafRecordOpening(const TreeParameters& params) {
  if (params.leafobject == kBuiltInLeafObject) return kBuiltInLeaf;
  return "object{" + params.leafobject;
}

void WriteBranchRecord(const TreeParameters& params, const SegmentPlace& place, Real48 len,
                       Real48 divisionFactor, char* out) {
  const Extended divisor = LoadReal48(RadiusDivisor(params));
  out = Put(out, "cone { <");
  out = PutPoint(out, place.x, place.y, place.z);
  out = Put(out, " >,");
  out = PutFormattedReal(out, LoadReal48(len) / divisor);
  out = Put(out, " < ");
  out = PutPoint(out, place.ex, place.ey, place.ez);
  out = Put(out, " >,");
  out = PutFormattedReal(out, (LoadReal48(len) / LoadReal48(divisionFactor)) / divisor);
  Put(out, " }");
}

void WriteLeafRecord(const TreeParameters& params, std::string_view opening,
                     const SegmentPlace& place, Real48 len, const SegmentDirection& direction,
                     char* out) {
  std::memcpy(out, opening.data(), opening.size());
  out += opening.size();
  out = Put(out, " scale ");
  out = PutFormattedReal(
      out, (LoadReal48(len) * ExtendedFromInt(2)) / LoadReal48(RadiusDivisor(params)));
  out = Put(out, "rotate <");
  out = PutRotation(out, direction);
  out = Put(out, " >");
  out = Put(out, "translate <");
  out = PutPoint(out, place.x, place.y, place.z);
  Put(out, " > }");
}

void BranchRecord(const TreeParameters& params, Real48 x, Real48 y, Real48 z, Real48 ex, Real48 ey,
                  Real48 ez, Real48 len, Real48 divisionFactor, std::string& out) {
  out.resize(kBranchRecordLength);
  WriteBranchRecord(params, {x, y, z, ex, ey, ez}, len, divisionFactor, out.data());
}

void LeafRecord(const TreeParameters& params, Real48 x, Real48 y, Real48 z, Real48 len, Real48 a,
                Real48 b, std::string& out) {
  const std::string opening = LeafRecordOpening(params);
  const auto [angleA, angleB] = SinCos(LoadReal48(a), LoadReal48(b));
  out.resize(LeafRecordLength(opening));
  WriteLeafRecord(params, opening, {x, y, z, x, y, z}, len,
                  {angleA.sin, angleA.cos * angleB.cos, angleB.sin}, out.data());
}

}  // namespace sylvaxis
