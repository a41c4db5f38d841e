// Conversion between degrees and radians through the extended constant
// DegreesPerRadian (exponent field 4004h, significand E52EE0D31E0FBDC4h,
// exactly 57.29577951308232088012406535...; one unit above the extended
// value nearest to 180/pi). Each result is stored as a Real48.
#pragma once

#include "numbers/real48.h"

namespace sylvaxis {

inline constexpr ExtendedBits kDegreesPerRadian{false, 0x4004, 0xE52EE0D31E0FBDC4ULL};

// The constant as a value, converted once at start-up.
extern const Extended kDegreesPerRadianValue;

// StoreReal48(d / DegreesPerRadian): one division, not a product by pi/180.
Real48 DegToRad(Real48 degrees);

// StoreReal48(r * DegreesPerRadian). Inline: every leaf's rotation converts
// three values, each already in a register.
inline Real48 RadToDeg(Real48 radians) {
  return StoreReal48(LoadReal48(radians) * kDegreesPerRadianValue);
}

}  // namespace sylvaxis
