#include "scene/records.h"

#include "numbers/angles.h"
#include "numbers/format_real.h"

namespace sylvaxis {

namespace {

void AppendNumber(std::string& out, Extended v) {
  size_t at = out.size();
  out.resize(at + kFormattedRealLength);
  FormatReal(v, out.data() + at);
}

// The three coordinates of a point, as "x, y, z".
void AppendPoint(std::string& out, Real48 x, Real48 y, Real48 z) {
  AppendNumber(out, LoadReal48(x));
  out += ", ";
  AppendNumber(out, LoadReal48(y));
  out += ", ";
  AppendNumber(out, LoadReal48(z));
}

}  // namespace

void BranchRecord(const TreeParameters& params, Real48 x, Real48 y, Real48 z, Real48 ex,
                  Real48 ey, Real48 ez, Real48 len, Real48 divisionFactor, std::string& out) {
  const Extended divisor = LoadReal48(RadiusDivisor(params));
  out.assign("cone { <");
  AppendPoint(out, x, y, z);
  out += " >,";
  AppendNumber(out, LoadReal48(len) / divisor);
  out += " < ";
  AppendPoint(out, ex, ey, ez);
  out += " >,";
  AppendNumber(out, (LoadReal48(len) / LoadReal48(divisionFactor)) / divisor);
  out += " }";
}

void LeafRecord(const TreeParameters& params, Real48 x, Real48 y, Real48 z, Real48 len, Real48 a,
                Real48 b, std::string& out) {
  if (params.leafobject == kBuiltInLeafObject) {
    out.assign(kBuiltInLeaf);
  } else {
    out.assign("object{");
    out += params.leafobject;
  }
  out += " scale ";
  AppendNumber(out, (LoadReal48(len) * ExtendedFromInt(2)) / LoadReal48(RadiusDivisor(params)));
  const SineAndCosine angleA = SinCos(LoadReal48(a));
  const SineAndCosine angleB = SinCos(LoadReal48(b));
  const Extended sinA = angleA.sin;
  const Extended cosA = angleA.cos;
  const Extended cosB = angleB.cos;
  const Extended sinB = angleB.sin;
  out += "rotate <";
  AppendNumber(out, LoadReal48(RadToDeg(StoreReal48(sinA))));
  out += ", ";
  AppendNumber(out, LoadReal48(RadToDeg(StoreReal48(cosA * cosB))));
  out += ", ";
  AppendNumber(out, LoadReal48(RadToDeg(StoreReal48(sinB))));
  out += " >";
  out += "translate <";
  AppendPoint(out, x, y, z);
  out += " > }";
}

}  // namespace sylvaxis
