#include "numbers/angles.h"

namespace sylvaxis {

Real48 DegToRad(Real48 degrees) {
  return StoreReal48(LoadReal48(degrees) / ExtendedFromBits(kDegreesPerRadian));
}

Real48 RadToDeg(Real48 radians) {
  return StoreReal48(LoadReal48(radians) * ExtendedFromBits(kDegreesPerRadian));
}

}  // namespace sylvaxis
