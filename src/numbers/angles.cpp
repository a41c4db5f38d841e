#include "numbers/angles.h"

namespace sylvaxis {

const Extended kDegreesPerRadianValue = ExtendedFromBits(kDegreesPerRadian);

Real48 DegToRad(Real48 degrees) {
  return StoreReal48(LoadReal48(degrees) / kDegreesPerRadianValue);
}

}  // namespace sylvaxis
