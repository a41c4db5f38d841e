#include "driver/run_sequence.h"

#include "ending/break_request.h"
#include "ending/console.h"
#include "ending/file_errors.h"
#include "ending/program.h"
#include "ending/runtime_error.h"
#include "growth/grow_branch.h"
#include "numbers/extended.h"
#include "params/parameter_file.h"
#include "params/tree_parameters.h"
#include "platform/keyboard.h"
#include "preview/preview_screen.h"
#include "scene/part_files.h"

namespace sylvaxis {

namespace {
TreeParameters params;  // the one parameter record of the run
}  // namespace

int RunSequence(int argc, char** argv) {
  // 1. Start-up.
  SetArithmeticMode();
  InstallBreakHandler();
  IgnoreBrokenPipes();
  // Keys typed from here on wait unechoed for the first key wait.
  TakeKeyboard();
  // 2. Banner.
  ConsoleLine(kProgramTitle);
  ConsoleLine("");
  ConsoleLine(kCredit);
  ConsoleLine(kContact);
  ConsoleLine("");
  ConsoleLine(kPurpose);
  // 3. Parameters.
  LoadParameters(params, argc, argv);
  // 4. Checks.
  CheckParameters(params);
  // 5. Derived quantities; seeds the random stream. Parameters whose angle
  //    spread leaves no room for a second child are refused before any file
  //    is written.
  DeriveQuantities(params);
  CheckAngleSpread(params);
  // 6. The part files and their headers.
  OpenPartFiles(params);
  // 7. The prompt.
  ConsoleLine("Ok - Press any key to generate tree");
  // 8. The first key.
  WaitForKey();
  // 9. From here on the preview shows the tree as it grows.
  SetPreviewMode();
  // 10. The whole tree.
  GrowBranch(params, Real48{}, Real48{}, Real48{}, params.startlength, Real48{}, Real48{},
             params.branches);
  // 11. Footers, and the part files closed.
  ClosePartFiles(params);
  // 12. The scene file.
  AssembleScene(params.file, params);
  // The finished picture, whole, and its snapshot when one is asked for.
  PresentPreview();
  WriteSnapshotIfAsked();
  // 13. The finished preview stays until a key is pressed.
  WaitForKey();
  // 14. The user's screen back.
  RestoreTextMode();
  return kExitComplete;
}

}  // namespace sylvaxis
