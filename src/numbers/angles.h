// Conversion between degrees and radians through the extended constant
// DegreesPerRadian (exponent field 4004h, significand E52EE0D31E0FBDC4h,
// exactly 57.29577951308232088012406535...; one unit above the extended
// value nearest to 180/pi). Each result is stored as a Real48.
#pragma once

#include "numbers/real48.h"
#include "numbers/unpacked.h"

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

// The fields of LoadReal48(RadToDeg(StoreReal48(radians))): a direction
// component stored, converted to degrees and stored again, as a leaf's
// rotation shows it. Worked on the fields in integers wherever radians is
// normal and between 2^-128 and 2^101 in magnitude (every Sin and Cos above
// 2^-128 and every product of two): both stores round within the Real48
// range there, and the product by the constant (at most 2^107) is normal.
// Elsewhere (zeros, the values a store turns into zero, and beyond), the
// conversion itself.
inline ExtendedBits StoredDegreesFields(const Extended& radians);

// The conversion itself, out of line so that the fields' path stays small
// enough to inline.
ExtendedBits StoredDegreesFieldsByConversion(const Extended& radians);

inline ExtendedBits StoredDegreesFields(const Extended& radians) {
  constexpr Unpacked kDegreesPerRadianUnpacked = UnpackedOf(kDegreesPerRadian);
  const ExtendedBits bits = BitsAt(radians);
  const Unpacked value = UnpackedOf(bits);
  if ((bits.significand & kUnpackedHalf) != 0 && value.exponent >= -128 && value.exponent <= 100)
      [[likely]] {
    const Unpacked stored = RoundUnpackedToReal48(value);
    return FieldsOf(bits.negative,
                    RoundUnpackedToReal48(MultiplyUnpacked(stored, kDegreesPerRadianUnpacked)));
  }
  return StoredDegreesFieldsByConversion(radians);
}

}  // namespace sylvaxis
