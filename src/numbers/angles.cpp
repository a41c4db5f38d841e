/*
 * Converts angles through one shared constant, rounding each result to Real48.
 */
#include "numbers/angles.h"

namespace sylvaxis {

const Extended kDegreesPerRadianValue = ExtendedFromBits(kDegreesPerRadian);

Real48 DegToRad(Real48 degrees) {
  return StoreReal48(LoadReal48(degrees) / kDegreesPerRadianValue);
}

ExtendedBits StoredDegreesFieldsByConversion(const Extended& radians) {
  // Rounds twice: radians before the product, degrees after it.
  return BitsOf(LoadReal48(RadToDeg(StoreReal48(radians))));
}

}  // namespace sylvaxis
