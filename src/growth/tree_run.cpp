/*
 * Runs one tree from a request and turns a Fault raised on the way into a value in the outcome.
 * RunTree copies the request into a fresh context, reads the parameters, then prepares, grows and
 * assembles through the shared run steps. ReadTreeParameters takes the same reading path but stops
 * there, with no checks and no part files. Both save the thread's floating-point mode before
 * setting the run's own.
 */
#include "growth/tree_run.h"

#include <cfenv>
#include <memory>

#include "ending/console.h"
#include "ending/program.h"
#include "growth/run_context.h"
#include "growth/run_steps.h"
#include "numbers/extended.h"
#include "preview/preview_screen.h"

namespace sylvaxis {

namespace {

// The name the console's lines give a parameter file read from its bytes.
constexpr const char* kBytesName = "SYLVAXIS.INI";

// Gives the calling thread its floating-point mode back, once the run that
// set its own is over.
class ArithmeticModeKept {
 public:
  ArithmeticModeKept() { fegetenv(&kept_); }
  // Being a destructor, this also restores the mode when an exception other than a Fault leaves
  // the run.
  ~ArithmeticModeKept() { fesetenv(&kept_); }
  ArithmeticModeKept(const ArithmeticModeKept&) = delete;
  ArithmeticModeKept& operator=(const ArithmeticModeKept&) = delete;

 private:
  fenv_t kept_;
};

void SetConsoleOf(Console& console, const TreeRunRequest& request) {
  const auto& lines = request.console;
  // The sink holds a reference into the request, so the request must outlive the console; both
  // callers keep their console within the call.
  console.sink = [&lines](std::string_view line) {
    if (lines) lines(line);
  };
}

// The request's parameters: read from its bytes or its file, or the
// defaults.
void ReadRequestedParameters(Console& console, const TreeRunRequest& request,
                             TreeParameters& params, ParameterFileReading* reading) {
  // Bytes win over a path: with both given, the file at the path is not opened here.
  if (request.parameterBytes) {
    ReadParameterBytes(console, params, *request.parameterBytes,
                       request.parameterPath.value_or(kBytesName), reading);
  } else if (request.parameterPath) {
    ReadParameterFile(console, params, *request.parameterPath, reading);
  } else {
    // An argument count of 1, the program's name alone, stands for a command line that names no
    // parameter file.
    char program[] = "sylvaxis";
    char* words[] = {program, nullptr};
    LoadParameters(console, params, 1, words, reading);
  }
}

}  // namespace

TreeRunOutcome RunTree(const TreeRunRequest& request) {
  const ArithmeticModeKept mode;
  TreeRunOutcome outcome{};
  const auto context = std::make_unique<RunContext>();
  SetConsoleOf(context->console, request);
  context->threads = request.threads;
  context->parts.folder = request.folder;
  context->parts.standardOutput = request.standardOutput;
  context->parts.syncLeftToCaller = request.syncLeftToCaller;
  if (request.progress && request.progressEvery > 0) {
    context->parts.observer.observe = request.progress;
    context->parts.observer.every = request.progressEvery;
  }
  context->preview.settings.choice = "none";
  context->preview.settings.keepFrame = request.drawViews;
  // Declared outside the try block, since the scene and tree names are read from it after a fault
  // too.
  TreeParameters params;
  try {
    SetArithmeticMode();
    for (const char* line : kBannerLines) ConsoleLine(context->console, line);
    ReadRequestedParameters(context->console, request, params, nullptr);
    // Bytes pass an empty path, since their path is only a label and the scene's name must not be
    // compared with it.
    PrepareReadRun(*context, params,
                   request.parameterBytes ? std::string() : request.parameterPath.value_or(""));
    SetPreviewMode(context->preview, context->console);
    GrowAndAssemble(*context, params);
    outcome.closingLine = SceneWrittenLine(context->parts, params);
    ConsoleLine(context->console, outcome.closingLine);
  } catch (const Fault& fault) {
    outcome.fault = fault;
    // The line is stored before it is printed, so a fault raised while printing would otherwise
    // leave it in a failed outcome.
    outcome.closingLine.clear();
  }
  outcome.sceneName = params.file;
  outcome.treeName = params.name;
  outcome.counts = context->parts.counts;
  if (request.drawViews) outcome.frame = context->preview.frame;
  ReleasePartFiles(context->parts);
  return outcome;
}

ParameterFileRead ReadTreeParameters(const TreeRunRequest& request) {
  const ArithmeticModeKept mode;
  ParameterFileRead read;
  Console console;
  SetConsoleOf(console, request);
  try {
    SetArithmeticMode();
    ReadRequestedParameters(console, request, read.params, &read.reading);
  } catch (const Fault& fault) {
    read.fault = fault;
  }
  return read;
}

std::string VersionText() {
  return std::string(kProgramTitle) + "\nsylvaxis " + kVersion +
         ", extended arithmetic: " + kExtendedArithmetic + "\n";
}

}  // namespace sylvaxis
