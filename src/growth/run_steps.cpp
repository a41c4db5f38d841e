#include "growth/run_steps.h"

#include <string>

#include "ending/console.h"
#include "ending/program.h"
#include "growth/grow_branch.h"
#include "growth/tree_size.h"
#include "params/angle_spread.h"
#include "scene/part_files.h"

namespace sylvaxis {

void PrepareRun(RunContext& context, TreeParameters& params, int argc, char** argv,
                ParameterFileReading* reading) {
  // 3. Parameters.
  LoadParameters(context.console, params, argc, argv, reading);
  PrepareReadRun(context, params, argc == 2 ? argv[1] : "");
}

void PrepareReadRun(RunContext& context, TreeParameters& params, const std::string& parameterFile) {
  // 4. Checks.
  CheckParameters(params);
  // 5. Derived quantities; seeds the random stream. Parameters whose angle
  //    spread leaves no room for a second child are refused before any file
  //    is written.
  DeriveQuantities(params, context.RandomSeed);
  CheckAngleSpread(context.console, params);
  // A scene named as the parameter file, or a tree too large for the disk,
  // is refused before any file is written.
  CheckSceneIsNotTheParameterFile(context.parts, params.file, parameterFile);
  CheckTreeSize(context, params);
  // 6. The part files and their headers.
  OpenPartFiles(context.parts, context.console, params);
  CheckSceneIsNoPartFile(context.parts, params.file);
  // Said before the prompt, since the scene file is created only once the
  // whole tree has grown.
  if (const std::string warning = SceneFolderWarning(context.parts, params.file);
      !warning.empty()) {
    ConsoleLine(context.console, warning);
  }
  // 7. The prompt.
  ConsoleLine(context.console, kGrowPrompt);
}

void GrowAndAssemble(RunContext& context, const TreeParameters& params) {
  // 10. The whole tree.
  GrowBranch(context, params, Real48{}, Real48{}, Real48{}, params.startlength, Real48{}, Real48{},
             params.branches);
  // 11. Footers, and the part files closed.
  ClosePartFiles(context.parts, params);
  // 12. The scene file.
  AssembleScene(context.parts, params.file, params);
}

}  // namespace sylvaxis
