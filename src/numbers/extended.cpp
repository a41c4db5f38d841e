#include "numbers/extended.h"

#include <cfenv>
#include <cstdint>

#include "ending/runtime_error.h"
#include "numbers/trig_table.h"

namespace sylvaxis {

void SetArithmeticMode() {
#if !SYLVAXIS_SOFTWARE_EXTENDED
  // x87 control word 037Fh: every exception masked (faults are checked
  // explicitly instead), precision control 11b (64-bit significand), rounding
  // control 00b (nearest, ties to even).
  uint16_t control = 0x037F;
  asm volatile("fldcw %0" : : "m"(control));
#endif
  // The software type rounds by itself; the C library's own floating-point
  // mode is set alike for whatever else may compute.
  std::fesetround(FE_TONEAREST);
}

void ExtendedFault(int code, int operation) {
  static constexpr FaultPlace kPlaces[] = {place::kAdd, place::kSubtract, place::kMultiply,
                                           place::kDivide};
  RuntimeError(code, kPlaces[operation]);
}

void RoundToIntFault() {
  RuntimeError(kErrorInvalidOperation, place::kRoundToInt);
}

namespace {

// The chains below are unrolled for the x87 unit, whose scheduler then sees
// the steps of all of them at once. The software type's steps are long runs
// of integer instructions that fill the scheduler by themselves; unrolled,
// they would only outgrow the CPU's cache of decoded instructions, so its
// loops stay loops.
#if SYLVAXIS_SOFTWARE_EXTENDED
#define SYLVAXIS_UNROLL_FOR_THE_UNIT(n) _Pragma("GCC unroll 1")
#define SYLVAXIS_AS_THE_COMPILER_UNROLLS_FOR_THE_UNIT _Pragma("GCC unroll 1")
#else
#define SYLVAXIS_PRAGMA(text) _Pragma(#text)
#define SYLVAXIS_UNROLL_FOR_THE_UNIT(n) SYLVAXIS_PRAGMA(GCC unroll n)
#define SYLVAXIS_AS_THE_COMPILER_UNROLLS_FOR_THE_UNIT
#endif

// An argument reduced to r in [-pi/4, pi/4] (about) and its quadrant:
// |x| = k * pi/2 + r, quadrant = k mod 4.
struct Reduced {
  Extended r;
  unsigned quadrant;
};

// Cody and Waite's reduction with pi/2 in four parts: k times each of the
// first three is exact for k < 2^40, which covers every angle a tree can
// reach (their growth is bounded by the angle steps and the growth depth).
// Beyond that the reduction loses accuracy but stays finite and the same on
// every run.
const Extended kQuarterPiValue = ExtendedFromBits(kQuarterPi);
const Extended kTwoOverPiValue = ExtendedFromBits(kTwoOverPi);
const std::array<Extended, 4> kHalfPiParts =
    ExtendedTable({kHalfPi1, kHalfPi2, kHalfPi3, kHalfPi4});
const std::array<Extended, kSineTerms> kSine = ExtendedTable(kSineCoefficients);
const std::array<Extended, kCosineTerms> kCosine = ExtendedTable(kCosineCoefficients);

Reduced Reduce(Extended ax) {
  if (ax <= kQuarterPiValue) return {ax, 0};
  Extended k = RoundToIntegral(ax * kTwoOverPiValue);
  Extended r = ax - k * kHalfPiParts[0];
  r = r - k * kHalfPiParts[1];
  r = r - k * kHalfPiParts[2];
  r = r - k * kHalfPiParts[3];
  // Past 2^63 every extended value is a multiple of four.
  unsigned quadrant =
      k < ExtendedFromInt(INT64_MAX) ? static_cast<unsigned>(IntegralToInt64(k) & 3) : 0;
  return {r, quadrant};
}

// Reduce for two arguments side by side, without its branch, which goes
// either way for about a third of a tree's angles in no order a predictor
// learns. At or below pi/4 the argument is multiplied by +0 instead of 2/pi
// (the test is on the argument, as Reduce makes it: at the bound the product
// itself may round to one half or above it), so k is +0, every part's
// product is +0, ax - (+0) is ax exactly and the quadrant is 0: what Reduce
// returns there. Beyond it the steps are Reduce's.
const std::array<Extended, 2> kTwoOverPiOrZero = {kTwoOverPiValue, ExtendedFromInt(0)};
struct ReducedTwo {
  Reduced a;
  Reduced b;
};
ReducedTwo ReduceTwo(Extended axA, Extended axB) {
  const Extended kA = RoundToIntegral(axA * kTwoOverPiOrZero[axA <= kQuarterPiValue]);
  const Extended kB = RoundToIntegral(axB * kTwoOverPiOrZero[axB <= kQuarterPiValue]);
  Extended rA = axA;
  Extended rB = axB;
  SYLVAXIS_UNROLL_FOR_THE_UNIT(4)
  for (const Extended& part : kHalfPiParts) {
    rA = rA - kA * part;
    InProgramOrder(rA);
    rB = rB - kB * part;
    InProgramOrder(rB);
  }
  const Extended beyond = ExtendedFromInt(INT64_MAX);
  const unsigned quadrantA = kA < beyond ? static_cast<unsigned>(IntegralToInt64(kA) & 3) : 0;
  const unsigned quadrantB = kB < beyond ? static_cast<unsigned>(IntegralToInt64(kB) & 3) : 0;
  return {{rA, quadrantA}, {rB, quadrantB}};
}

// The series run on the reduced argument with coefficients below 1. For
// every angle a tree reaches |r| <= pi/4, and even for any Real48 at all
// |r| < 2^128, whose 19th power is still far inside the extended range; so
// none of their steps can overflow, and they are left unchecked: the same
// roundings without the test after each.

// Both series by Horner's rule on the same r^2, step by step together: the
// two chains of products and sums are independent, so each waits on its own
// last step only, not on the other's.
struct ReducedPair {
  Extended sin;
  Extended cos;
};
static_assert(kSineTerms == kCosineTerms);
ReducedPair SinCosReduced(Extended r) {
  const Extended r2 = raw::Multiply(r, r);
  Extended sinSum = kSine[kSineTerms - 1];
  Extended cosSum = kCosine[kCosineTerms - 1];
  SYLVAXIS_AS_THE_COMPILER_UNROLLS_FOR_THE_UNIT
  for (int i = kSineTerms - 1; i-- > 0;) {
    sinSum = raw::Add(raw::Multiply(sinSum, r2), kSine[i]);
    cosSum = raw::Add(raw::Multiply(cosSum, r2), kCosine[i]);
  }
  // sin r = r + r^3 (-1/3! + r^2 (1/5! - ...)), the small tail added last;
  // cos r = 1 + r^2 (-1/2! + r^2 (1/4! - ...)).
  return {raw::Add(r, raw::Multiply(raw::Multiply(r, r2), sinSum)),
          raw::Add(ExtendedFromInt(1), raw::Multiply(r2, cosSum))};
}

// The same four chains for two reduced arguments, interleaved: each value
// goes through exactly the steps above, in their order, and the x87 unit,
// whose products and sums each wait several cycles for the one before,
// keeps four chains in flight instead of two. Each coefficient is loaded
// once for both.
struct ReducedPairs {
  ReducedPair a;
  ReducedPair b;
};
ReducedPairs SinCosReduced(Extended ra, Extended rb) {
  const Extended r2a = raw::Multiply(ra, ra);
  const Extended r2b = raw::Multiply(rb, rb);
  Extended sinA = kSine[kSineTerms - 1];
  Extended cosA = kCosine[kCosineTerms - 1];
  Extended sinB = sinA;
  Extended cosB = cosA;
  SYLVAXIS_UNROLL_FOR_THE_UNIT(8)
  for (int i = kSineTerms - 1; i-- > 0;) {
    const Extended sine = kSine[i];
    sinA = raw::Add(raw::Multiply(sinA, r2a), sine);
    InProgramOrder(sinA);
    sinB = raw::Add(raw::Multiply(sinB, r2b), sine);
    InProgramOrder(sinB);
    const Extended cosine = kCosine[i];
    cosA = raw::Add(raw::Multiply(cosA, r2a), cosine);
    InProgramOrder(cosA);
    cosB = raw::Add(raw::Multiply(cosB, r2b), cosine);
    InProgramOrder(cosB);
  }
  const Extended one = ExtendedFromInt(1);
  return {{raw::Add(ra, raw::Multiply(raw::Multiply(ra, r2a), sinA)),
           raw::Add(one, raw::Multiply(r2a, cosA))},
          {raw::Add(rb, raw::Multiply(raw::Multiply(rb, r2b), sinB)),
           raw::Add(one, raw::Multiply(r2b, cosB))}};
}

// The sine and cosine of x (not zero) from those of its reduced argument.
SineAndCosine FromReduced(Extended x, unsigned quadrant, ReducedPair pair) {
  const Extended sinR = pair.sin;
  const Extended cosR = pair.cos;
  SineAndCosine both;
  switch (quadrant) {
    case 0:
      both = {sinR, cosR};
      break;
    case 1:
      both = {cosR, -sinR};
      break;
    case 2:
      both = {-sinR, -cosR};
      break;
    default:
      both = {-cosR, sinR};
      break;
  }
  // x is not zero here, so its sign is a comparison away (no store of the
  // value to read its sign bit back).
  if (x < ExtendedFromInt(0)) both.sin = -both.sin;
  return both;
}

}  // namespace

// All are computed from the basic operations of the extended type alone, so
// their last bits are the same wherever that type is.
SineAndCosine SinCos(Extended x) {
  if (IsZero(x)) return {x, ExtendedFromInt(1)};
  const Reduced reduced = Reduce(Abs(x));
  return FromReduced(x, reduced.quadrant, SinCosReduced(reduced.r));
}

TwoSinesAndCosines SinCos(Extended a, Extended b) {
  // Side by side pays for the x87 unit, which runs the two angles' chains
  // at once. The software type's steps fill the CPU by themselves, and its
  // product by the +0 that stands in for Reduce's branch is a trip off its
  // fast path: there each angle goes on its own, to the same bits.
  if (kSoftwareExtended || IsZero(a) || IsZero(b)) return {SinCos(a), SinCos(b)};
  const ReducedTwo reduced = ReduceTwo(Abs(a), Abs(b));
  const ReducedPairs pairs = SinCosReduced(reduced.a.r, reduced.b.r);
  return {FromReduced(a, reduced.a.quadrant, pairs.a), FromReduced(b, reduced.b.quadrant, pairs.b)};
}

}  // namespace sylvaxis
