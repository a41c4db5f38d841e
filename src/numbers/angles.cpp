#include "numbers/angles.h"

namespace sylvaxis {

namespace {
const Extended kDegreesPerRadianValue = ExtendedFromBits(kDegreesPerRadian);
}  // namespace

Real48 DegToRad(Real48 degrees) {
  return StoreReal48(LoadReal48(degrees) / kDegreesPerRadianValue);
}

Real48 RadToDeg(Real48 radians) {
  return StoreReal48(LoadReal48(radians) * kDegreesPerRadianValue);
}

}  // namespace sylvaxis
