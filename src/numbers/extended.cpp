#include "numbers/extended.h"

#include <cfenv>
#include <cmath>

#include "driver/runtime_error.h"

namespace sylvaxis {

static_assert(sizeof(long double) >= 10, "long double must hold the 80-bit format");

void SetArithmeticMode() {
  // x87 control word 037Fh: every exception masked (faults are checked
  // explicitly instead), precision control 11b (64-bit significand), rounding
  // control 00b (nearest, ties to even).
  uint16_t control = 0x037F;
  asm volatile("fldcw %0" : : "m"(control));
  std::fesetround(FE_TONEAREST);
}

void ExtendedFault(int code, int operation) {
  static constexpr FaultPlace kPlaces[] = {place::kAdd, place::kSubtract, place::kMultiply,
                                           place::kDivide};
  RuntimeError(code, kPlaces[operation]);
}

void RoundToIntFault() { RuntimeError(kErrorInvalidOperation, place::kRoundToInt); }

Extended Sin(Extended x) {
  if (x.value == 0.0L) return x;
  long double s = sinl(std::fabs(x.value));
  return Extended{x.value < 0 ? -s : s};
}

Extended Cos(Extended x) {
  if (x.value == 0.0L) return Extended{1.0L};
  return Extended{cosl(std::fabs(x.value))};
}

}  // namespace sylvaxis
