#include "driver/run_sequence.h"

#include "driver/console.h"
#include "driver/runtime_error.h"
#include "numbers/extended.h"
#include "params/tree_parameters.h"
#include "platform/break_request.h"

namespace sylvaxis {

namespace {
TreeParameters params;  // the one parameter record of the run
}  // namespace

int RunSequence(int /*argc*/, char** /*argv*/) {
  // 1. Start-up.
  SetArithmeticMode();
  InstallBreakHandler();
  // 2. Banner.
  ConsoleLine(kProgramTitle);
  ConsoleLine("");
  ConsoleLine(kCredit);
  ConsoleLine(kContact);
  ConsoleLine("");
  ConsoleLine(kPurpose);
  // 3. Parameters.
  SetDefaults(params);
  // 4. Checks.
  CheckParameters(params);
  // 5. Derived quantities; seeds the random stream.
  DeriveQuantities(params);
  return kExitComplete;
}

}  // namespace sylvaxis
