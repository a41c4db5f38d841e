/*
 * Fills, checks and converts the record that describes a tree. The steps build on each other: the
 * defaults make a complete record, the checks refuse values that the derivation could not divide
 * by, and the derivation then rewrites some fields in place. Arithmetic is done in Extended, and
 * results are stored back as Real48 or rounded to integers.
 */
#include "params/tree_parameters.h"

#include "ending/console.h"
#include "numbers/angles.h"
#include "numbers/format_real.h"
#include "numbers/random.h"

namespace sylvaxis {

namespace {

// The Real48 nearest to mantissa * 10^exponent, reached as the parameter file
// reader reaches it, so a default and its decimal text in a file agree.
Real48 Decimal(int64_t mantissa, int exponent) {
  return StoreReal48(ScaleByPowerOfTen(ExtendedFromInt(mantissa), exponent));
}

}  // namespace

void SetDefaults(TreeParameters& params) {
  // Resets the derived fields too, so nothing from an earlier use of the record remains.
  params = TreeParameters{};
  params.file = "treedefl.inc";
  params.name = "Tree1";
  params.startlength = Decimal(35, -2);
  params.stoplength = Decimal(3, -2);
  params.thickness = Decimal(1, 0);
  params.maxfactor = Decimal(16, -1);
  params.minfactor = Decimal(13, -1);
  params.random = 301275;
  params.branches = 3;
  params.maxangle = Decimal(90, 0);
  params.minangle = Decimal(40, 0);
  params.leafobject = kBuiltInLeafObject;
  params.branchtexture = "pigment { color Brown }";
  params.leaftexture = "pigment { color Green }";
}

const char* FirstFailedCheck(const TreeParameters& params) {
  const Extended one = ExtendedFromInt(1);
  // Equal lengths fail as well. A startlength of 0 can pass here when stoplength is negative,
  // which is why zero is tested separately below.
  if (!(LoadReal48(params.stoplength) < LoadReal48(params.startlength))) {
    return "startlength must be greater than stoplength";
  }
  if (!(LoadReal48(params.minfactor) < LoadReal48(params.maxfactor))) {
    return "maxfactor must be greater than minfactor";
  }
  // Decides the message only: with factors 0.8 and 0.9 the complaint is about maxfactor, although
  // minfactor is too small as well.
  if (!(LoadReal48(params.maxfactor) > one)) return "maxfactor must be greater than 1.0";
  if (!(LoadReal48(params.minfactor) > one)) return "minfactor must be greater than 1.0";
  if (!(params.branches >= 1)) return "branches must be at least 1";
  if (!(LoadReal48(params.minangle) < LoadReal48(params.maxangle))) {
    return "maxangle must be greater than minangle";
  }
  // Beyond the six: the derivation divides by both of these.
  if (IsZero(LoadReal48(params.startlength))) return "startlength must not be 0";
  if (IsZero(LoadReal48(params.thickness))) return "thickness must not be 0";
  return nullptr;
}

void CheckParameters(const TreeParameters& params) {
  if (const char* message = FirstFailedCheck(params)) FailWith(message);
}

void DeriveQuantities(TreeParameters& params, uint32_t& randomSeed) {
  const Extended thousand = ExtendedFromInt(1000);
  // Must come before the next two lines, which expect radians: the default 90 degrees becomes
  // about 1.5708, giving a halfSpread of about 0.7854 and 1571 angleSteps. A second call would
  // convert the angles again.
  params.maxangle = DegToRad(params.maxangle);
  params.halfSpread = StoreReal48(LoadReal48(params.maxangle) / ExtendedFromInt(2));
  params.angleSteps = RoundToInt(LoadReal48(params.maxangle) * thousand);
  params.minangle = DegToRad(params.minangle);
  params.factorSteps =
      RoundToInt((LoadReal48(params.maxfactor) - LoadReal48(params.minfactor)) * thousand);
  // A negative seed wraps modulo 2^32, so -1 becomes 4294967295.
  randomSeed = static_cast<uint32_t>(params.random);
  // Turns the thickness into 7 / thickness: the default 1 gives 7, so a trunk of length 0.35 gets
  // radius 0.05, and a thickness of 2 gives 3.5 and doubles the radius.
  params.thickness =
      StoreReal48(ExtendedFromInt(1) / (LoadReal48(params.thickness) / ExtendedFromInt(7)));
  params.viewScaleX = StoreReal48(ExtendedFromInt(20) / LoadReal48(params.startlength));
  params.viewScaleY = StoreReal48(ExtendedFromInt(20) / LoadReal48(params.startlength));
}

}  // namespace sylvaxis
