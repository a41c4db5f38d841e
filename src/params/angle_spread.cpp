#include "params/angle_spread.h"

#include "ending/console.h"
#include "numbers/extended.h"

namespace sylvaxis {

void CheckAngleSpread(Console& console, const TreeParameters& params) {
  // Branches only ever lowers on the way down, so with one child per
  // segment no second angle is ever drawn, and nothing can fail.
  if (params.branches < 2) return;
  const int count = params.angleSteps & 0xFFFF;
  const Extended minangle = LoadReal48(params.minangle);
  // Every draw is the same angle, so two draws never differ.
  if (count <= 1 && !(minangle < ExtendedFromInt(0))) FailWith(kAngleSpreadMessage);
  // The widest difference of two draws is short of minangle by more than the
  // rounding of the stored angles could ever make up; closer cases are
  // settled at the branch where they arise.
  const Extended widest = ExtendedFromInt(count - 1) / ExtendedFromInt(1000);
  const Extended roundingAllowance = ExtendedFromInt(1) / ExtendedFromInt(1 << 20);
  if (count > 1 && widest + roundingAllowance < minangle) FailWith(kAngleSpreadMessage);
  // Beyond half the spread, a first child drawn near the middle leaves no
  // angle far enough away for the next one: such a tree may stop there.
  if (count > 1 && !(minangle < widest / ExtendedFromInt(2)))
    ConsoleLine(console, kAngleSpreadWarning);
}

}  // namespace sylvaxis
