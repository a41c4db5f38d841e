#include "driver/run_sequence.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "ending/console.h"
#include "ending/console_text.h"
#include "ending/file_errors.h"
#include "ending/program.h"
#include "ending/runtime_error.h"
#include "ending/write_whole.h"
#include "growth/pipeline.h"
#include "growth/run_context.h"
#include "growth/run_steps.h"
#include "growth/tree_run.h"
#include "numbers/extended.h"
#include "params/parameter_file.h"
#include "params/parameter_reference.h"
#include "params/tree_parameters.h"
#include "platform/keyboard.h"
#include "preview/preview_screen.h"
#include "scene/part_files.h"
#include "scene/write_behind.h"

namespace sylvaxis {

namespace {

constexpr std::string_view kUsage =
    "Usage: sylvaxis [PARAMETER-FILE]\n"
    "  or:  sylvaxis --parameters | --help | --version\n"
    "\n"
    "Grows a three-dimensional fractal tree by recursive random branching, shows its\n"
    "front, side and top views while it grows, and writes it as POV-Ray scene text:\n"
    "an include file that declares NAMEBranches (cones), NAMELeaves and NAME, their\n"
    "union (Tree1Branches, Tree1Leaves and Tree1 by default). The same parameters,\n"
    "seed included, always give the same file, byte for byte.\n"
    "\n"
    "  PARAMETER-FILE  key=value lines ending in CR LF (see examples/params.ini);\n"
    "                  the last line is never applied. Without it, or with more\n"
    "                  than one argument, the default tree is grown; sylvaxis\n"
    "                  --parameters > my.ini writes one with every default to\n"
    "                  start from.\n"
    "\n"
    "Files, in the current folder:\n"
    "  temp1.$$$, temp2.$$$  the branch and leaf part files, left on disk (quote the\n"
    "                        names in a shell: rm 'temp1.$$$')\n"
    "  treedefl.inc          the scene file; file= names another, and an empty file=\n"
    "                        writes the scene to standard output\n"
    "\n"
    "Keys: any key grows the tree, and a key ends the run once it is complete.\n"
    "Ctrl-C stops the run at the next key wait; a second Ctrl-C stops it at once.\n"
    "\n"
    "Exit codes: 0 complete, 1 a message, 255 Ctrl-C, others a runtime error.\n"
    "Everything else is in README.md in the Sylvaxis repository.\n"
    "\n"
    "Environment:\n"
    "  SYLVAXIS_PREVIEW   auto (the default: a window, else the terminal), window,\n"
    "                     terminal or none\n"
    "  SYLVAXIS_SNAPSHOT  a path: the finished preview is written there as a PNG\n"
    "  SYLVAXIS_THREADS   the threads that grow the tree (by default 8, or the CPUs\n"
    "                     the process may use if fewer); 1 grows it on one; the\n"
    "                     files are the same\n";

// The exit code of the answer: 0, or the write's runtime error code, with no
// report, since the answer is all the output there is.
int WriteToStandardOutput(std::string_view text) {
  if (const int error = WriteWhole(STDOUT_FILENO, text.data(), text.size())) {
    return RuntimeErrorCodeForWrite(error);
  }
  return kExitComplete;
}

}  // namespace

std::optional<int> AnswerOption(int argc, char** argv) {
  if (argc != 2) return std::nullopt;
  const std::string_view word = argv[1];
  if (word != "--help" && word != "-h" && word != "--version" && word != "--parameters") {
    return std::nullopt;
  }
  struct stat status;
  if (lstat(argv[1], &status) == 0) return std::nullopt;
  if (word == "--version") {
    return WriteToStandardOutput(VersionText());
  }
  if (word == "--parameters") return WriteToStandardOutput(DefaultParameterFileText());
  return WriteToStandardOutput(kUsage);
}

int RunSequence(RunContext& context, int argc, char** argv) {
  TreeParameters params;  // the one parameter record of the run
  Console& console = context.console;
  // 1. Start-up (the program has installed its break handler). Where the
  //    tree grows on enough threads that the part files have a writer of
  //    their own, the scene's writeback is started beside it too.
  SetArithmeticMode();
  IgnoreBrokenPipes();
  StartWritebackBeside(GrowthThreads(context.threads) >= 3);
  context.parts.ownsProcess = true;
  // Keys typed from here on wait unechoed for the first key wait.
  TakeKeyboard();
  // 2. Banner.
  for (const char* line : kBannerLines) ConsoleLine(console, line);
  // 3. to 7. Parameters, checks, derived quantities, the part files and the
  //    prompt.
  PrepareRun(context, params, argc, argv);
  // 8. The first key.
  WaitForKey(context.preview, console);
  // 9. From here on the preview shows the tree as it grows.
  SetPreviewMode(context.preview, console);
  // 10. to 12. The whole tree, the part files closed, the scene file.
  GrowAndAssemble(context, params);
  // The finished picture, whole, and its snapshot when one is asked for.
  PresentPreview(context.preview);
  WriteSnapshotIfAsked(context.preview);
  // 13. The finished preview stays until a key is pressed. Without a
  //     preview nothing would show that the run waits for one.
  if (!PreviewShown(context.preview) && isatty(STDIN_FILENO) == 1) {
    ConsoleLine(console, "sylvaxis: the tree is complete; press a key to end");
  }
  WaitForKey(context.preview, console);
  // 14. The user's screen back.
  RestoreTextMode(context.preview);
  ConsoleLine(console, SceneWrittenLine(context.parts, params));
  return kExitComplete;
}

}  // namespace sylvaxis
