// A parameter as a test writes it: the stored six-byte real nearest to
// numerator / denominator, reached as the program's own arithmetic reaches it.
#pragma once

#include <cstdint>

#include "numbers/extended.h"
#include "numbers/real48.h"

namespace sylvaxis::testing {

inline Real48 Value(int64_t numerator, int64_t denominator = 1) {
  return StoreReal48(ExtendedFromInt(numerator) / ExtendedFromInt(denominator));
}

}  // namespace sylvaxis::testing
