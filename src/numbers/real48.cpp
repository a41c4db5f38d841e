#include "numbers/real48.h"

#include "driver/runtime_error.h"

namespace sylvaxis {

namespace {
constexpr int kReal48Bias = 129;
constexpr uint64_t kKeptBits = 0xFFFFFFFFFFULL << 24;  // the leading 1 and 39 fraction bits
}  // namespace

Real48 StoreReal48(Extended v) {
  // 1. Zero, and every magnitude below 2^-128, stores as zero; no rounding is
  //    tried first.
  if (IsZero(v)) return Real48{};
  if (!IsFinite(v)) RuntimeError(kErrorFloatingOverflow, place::kStoreReal48);
  ExtendedBits bits = BitsOf(v);
  int exponent = BinaryExponent(v);
  if (exponent < -128) return Real48{};
  // 2. The Real48 exponent.
  int e = exponent + kReal48Bias;
  if (e > 255) RuntimeError(kErrorFloatingOverflow, place::kStoreReal48);
  // 3. Keep the top 40 bits; the 41st decides, the 23 below it play no part.
  uint64_t significand = bits.significand & kKeptBits;
  if (bits.significand & (1ULL << 23)) {
    significand += 1ULL << 24;
    // 4. A carry out of the 40 bits: the significand becomes 1.0.
    if (significand == 0) {
      significand = 1ULL << 63;
      ++e;
      if (e > 255) RuntimeError(kErrorFloatingOverflow, place::kStoreReal48);
    }
  }
  // 5. Reassemble as the extended value the six bytes stand for.
  return Real48{ExtendedFromBits(
      {bits.negative, static_cast<uint16_t>(e - kReal48Bias + kExtendedBias), significand})};
}

std::array<uint8_t, 6> Real48Bytes(Real48 r) {
  std::array<uint8_t, 6> bytes{};
  if (IsZero(r.value)) return bytes;
  ExtendedBits bits = BitsOf(r.value);
  uint64_t fraction = (bits.significand >> 24) & ((1ULL << 39) - 1);
  bytes[0] = static_cast<uint8_t>(bits.exponent - kExtendedBias + kReal48Bias);
  for (int i = 1; i <= 5; ++i) bytes[i] = static_cast<uint8_t>(fraction >> (8 * (i - 1)));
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
