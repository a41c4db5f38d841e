#include "growth/run_steps.h"

#include <string>

#include "ending/console.h"
#include "ending/program.h"
#include "growth/grow_branch.h"
#include "growth/pipeline.h"
#include "growth/tree_size.h"
#include "params/angle_spread.h"
#include "scene/part_files.h"
#include "scene/write_behind.h"

namespace sylvaxis {

void PrepareRun(TreeParameters& params, int argc, char** argv, ParameterFileReading* reading) {
  // 3. Parameters.
  LoadParameters(params, argc, argv, reading);
  // 4. Checks.
  CheckParameters(params);
  // 5. Derived quantities; seeds the random stream. Parameters whose angle
  //    spread leaves no room for a second child are refused before any file
  //    is written.
  DeriveQuantities(params);
  CheckAngleSpread(params);
  // A scene named as the parameter file, or a tree too large for the disk,
  // is refused before any file is written.
  CheckSceneIsNotTheParameterFile(params.file, argc == 2 ? argv[1] : "");
  CheckTreeSize(params);
  // 6. The part files and their headers. Where the tree grows on enough
  // threads that the part files have a writer of their own, the scene's
  // writeback is started beside it too.
  StartWritebackBeside(GrowthThreads() >= 3);
  OpenPartFiles(params);
  CheckSceneIsNoPartFile(params.file);
  // Said before the prompt, since the scene file is created only once the
  // whole tree has grown.
  if (const std::string warning = SceneFolderWarning(params.file); !warning.empty()) {
    ConsoleLine(warning);
  }
  // 7. The prompt.
  ConsoleLine(kGrowPrompt);
}

void GrowAndAssemble(const TreeParameters& params) {
  // 10. The whole tree.
  GrowBranch(params, Real48{}, Real48{}, Real48{}, params.startlength, Real48{}, Real48{},
             params.branches);
  // 11. Footers, and the part files closed.
  ClosePartFiles(params);
  // 12. The scene file.
  AssembleScene(params.file, params);
}

}  // namespace sylvaxis
