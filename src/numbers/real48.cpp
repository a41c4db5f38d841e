/*
 * Converts a Real48 between the extended value kept in memory and its six storage bytes by moving
 * bit fields, without rounding, and holds the overflow exit StoreReal48 takes.
 */
#include "numbers/real48.h"

#include "ending/runtime_error.h"

namespace sylvaxis {

namespace {
constexpr int kReal48Bias = 129;
}  // namespace

void StoreReal48Overflow() {
  RuntimeError(kErrorFloatingOverflow, place::kStoreReal48);
}

std::array<uint8_t, 6> Real48Bytes(Real48 r) {
  std::array<uint8_t, 6> bytes{};
  if (IsZero(r.value)) return bytes;
  ExtendedBits bits = BitsOf(r.value);
  // Masks off the leading 1; the 24 bits shifted out are zero in every Real48.
  uint64_t fraction = (bits.significand >> 24) & ((1ULL << 39) - 1);
  bytes[0] = static_cast<uint8_t>(bits.exponent - kExtendedBias + kReal48Bias);
  for (int i = 1; i <= 5; ++i) bytes[i] = static_cast<uint8_t>(fraction >> (8 * (i - 1)));
  // The 39-bit fraction leaves this bit clear: -1.5 gives 81h, four zero bytes, C0h.
  if (bits.negative) bytes[5] |= 0x80;
  return bytes;
}

Real48 Real48FromBytes(const std::array<uint8_t, 6>& bytes) {
  if (bytes[0] == 0) return Real48{};
  uint64_t fraction = 0;
  for (int i = 5; i >= 1; --i) fraction = (fraction << 8) | bytes[i];
  fraction &= (1ULL << 39) - 1;
  return Real48{ExtendedFromBits({(bytes[5] & 0x80) != 0,
                                  static_cast<uint16_t>(bytes[0] - kReal48Bias + kExtendedBias),
                                  (1ULL << 63) | (fraction << 24)})};
}

}  // namespace sylvaxis
