// sylvaxis-forest: many trees from one parameter file, on every core of this
// machine (or, through --plan and --assemble, of many machines).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ending/console_text.h"
#include "ending/program.h"
#include "ending/runtime_error.h"
#include "forest/forest_files.h"
#include "forest/forest_layout.h"
#include "forest/forest_options.h"
#include "forest/forest_trees.h"
#include "forest/planned_forest.h"
#include "forest/tree_definition.h"
#include "forest/tree_plan.h"
#include "forest/tree_runner.h"
#include "forest/tree_threads.h"
#include "forest/work_folders.h"
#include "numbers/extended.h"
#include "params/angle_spread.h"
#include "params/parameter_file.h"
#include "params/tree_parameters.h"
#include "platform/cpus.h"
#include "program/program_ending.h"
#include "program/tool_ending.h"

namespace sylvaxis::forest {

namespace {

namespace fs = std::filesystem;

// Names and words from outside (files, folders, sylvaxis's own lines) reach
// the terminal with their control bytes escaped, as in every line of ours.
void Say(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, ConsoleEscaped(line).c_str());
}

// A refusal ends the forest with its line (a system's error that no step
// put in words, with the system's reason) and its exit code.
int Refuse(const Fault& fault) {
  if (fault.lines.empty()) Say(ReasonOf(fault));
  for (const std::string& line : fault.lines) Say(line);
  return fault.code;
}

// What the command line asks of the placement.
PlacementRequest PlacementOf(const ForestOptions& options) {
  return {options.instances,     options.areaWidth, options.areaDepth,      options.spacing,
          options.gpuInstancing, options.cells,     options.sharedMaterials};
}

std::string Trees(long n) {
  return std::to_string(n) + (n == 1 ? " tree" : " trees");
}

// The parameter file read and checked exactly as sylvaxis reads and checks
// it: a file it refuses ends the forest here, with sylvaxis's own message and
// exit code, before any tree is started.
TreeParameters CheckedParameters(const std::string& path, ParameterFileReading& reading) {
  TreeParameters params;
  Console console;  // standard error, as sylvaxis writes it
  ReadParameterFile(console, params, path, &reading);
  CheckParameters(params);
  TreeParameters derived = params;
  uint32_t randomSeed = 0;
  DeriveQuantities(derived, randomSeed);
  CheckAngleSpread(console, derived);
  return params;
}

// The executables sylvaxis-forest runs stand beside it.
std::string Beside(const char* name) {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return (self.parent_path() / name).string();
}

Refusal CheckExecutable(const std::string& path) {
  if (access(path.c_str(), X_OK) == 0) return std::nullopt;
  return Refused("cannot run " + path + " (it is looked for beside " + kProgramName + ")");
}

// Makes the output folder and proves that files can be made in it.
Refusal PrepareOutFolder(const fs::path& out) {
  std::error_code error;
  fs::create_directories(out, error);
  if (error || !fs::is_directory(out)) {
    return Refused("cannot make the output folder " + out.string() + ": " +
                   (error ? error.message() : "it is not a folder"));
  }
  const fs::path probe = out / (".sylvaxis-forest-" + std::to_string(getpid()));
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return Refused("cannot write in the output folder " + out.string() + ": " +
                   std::strerror(errno));
  }
  close(fd);
  fs::remove(probe, error);
  return std::nullopt;
}

// Two forests in one output folder would grow the same trees in the same
// work folders and write the same forest files. The folder is locked for the
// rest of the run (the lock goes with the process), as sylvaxis locks its
// own: a second forest waits, and says so, before it reads or writes a file
// there; it then finds the first one's trees complete.
void TakeOutFolder(const fs::path& out) {
  const int folder = open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;  // a folder that cannot be opened is refused when it is used
  if (flock(folder, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
  Say("another " + std::string(kProgramName) + " is using " + out.string() +
      "; waiting for it to end");
  while (flock(folder, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// The trees to grow must have no work folder, or one of the forest's own:
// any other is refused before any tree starts, and nothing is removed.
Refusal CheckWorkFolders(const fs::path& out, const std::vector<TreeTask>& tasks) {
  if (Refusal message = CheckWorkRoot(out)) return message;
  for (const TreeTask& task : tasks) {
    if (ProbeWorkFolder(out, task.k) == WorkFolderState::kForeign) {
      return Refused(ForeignWorkFolderMessage(out, task.k));
    }
  }
  return std::nullopt;
}

// What the refusal of a forest with missing trees adds: how to grow them,
// and where the trees that failed left their messages.
void SayHowToGrow(const fs::path& out, const FoundForest& forest, const PlannedForest& planned) {
  std::string command = " PARAMS.ini " + std::to_string(forest.count) + " --out " +
                        ShellQuoted(out.string()) + " --seed " +
                        std::to_string(forest.definition.seed) +
                        (planned.meshFormat.empty() ? "" : " --mesh " + planned.meshFormat);
  for (const std::string& option : planned.meshOptions) {
    command += " --mesh-option " + ShellQuoted(option);
  }
  const std::string program = kProgramName;
  Say("`" + program + " --plan" + command + " --missing` prints the commands of just these trees " +
      "(PARAMS.ini: the forest's parameter file), and `" + program + command +
      "` grows them here; then assemble again");
  std::vector<long> kept;
  for (const long k : forest.missing) {
    if (ProbeWorkFolder(out, k) != WorkFolderState::kAbsent) kept.push_back(k);
  }
  if (kept.empty()) return;
  Say(std::string(kept.size() == 1 ? "tree " : "trees ") + NumberList(kept) +
      " left a work folder in " + WorkRoot(out).string() + ": a tree that failed has its " +
      "report in work/K/" + kReportFile + " and its console in work/K/" + kConsoleFile);
}

int Assemble(const ForestOptions& options) {
  TakeOutFolder(options.out);
  PlannedForest planned;
  FoundForest forest;
  Refusal message = ReadPlannedForest(options.out, planned);
  if (!message) message = ReadForest(options.out, planned, forest);
  if (message) {
    if (forest.missing.empty()) return Refuse(*message);
    Say(LineOf(*message) + "; no forest files were written");
    SayHowToGrow(options.out, forest, planned);
    return kExitMessage;
  }
  message = WriteForestFiles(options.out, forest, PlacementOf(options));
  if (message) return Refuse(*message);
  Say("assembled " + Trees(forest.count) + " in " +
      (fs::path(options.out) / kForestScene).string());
  return kExitComplete;
}

// The trees to grow: those that are missing or incomplete, or every one.
std::vector<TreeTask> TreesToGrow(const ForestOptions& options, const TreeDefinition& definition,
                                  bool all) {
  std::vector<TreeTask> tasks;
  const std::vector<TreeState> states =
      all ? std::vector<TreeState>(static_cast<size_t>(options.count))
          : TreeStates(options.out, definition, options.count, options.mesh, options.meshOptions);
  for (long k = 1; k <= options.count; ++k) {
    const TreeState state = states[static_cast<size_t>(k - 1)];
    if (state == TreeState::kIncomplete) tasks.push_back({k, true});
    if (state == TreeState::kMeshMissing) tasks.push_back({k, false});
  }
  return tasks;
}

int Grow(const ForestOptions& options, const TreeDefinition& definition) {
  const std::string grower = Beside(kGrowerExecutable);
  const std::string mesher = Beside(kMeshExecutable);
  // The trees grow in the forest's own threads unless processes are asked
  // for; the plan's lines run the programs.
  const bool inThreads = options.mode == ForestMode::kGrow && !options.processes;
  Refusal message = inThreads ? std::nullopt : CheckExecutable(grower);
  if (!message && !options.mesh.empty()) message = CheckExecutable(mesher);
  if (!message) message = PrepareOutFolder(options.out);
  if (message) return Refuse(*message);
  TakeOutFolder(options.out);
  // The forest set out to grow is recorded before any of its trees starts,
  // so that whatever grows them, and however far it gets, the assembler
  // knows every tree it must find.
  const PlannedForest planned{definition, options.count, options.mesh, options.meshOptions};

  if (options.mode == ForestMode::kPlan) {
    message = WritePlannedForest(options.out, planned);
    if (message) return Refuse(*message);
    // The output folder as an absolute path, so each line works from any
    // folder, as the executables' paths do.
    const PlanSettings plan{fs::absolute(options.out).string(),
                            definition,
                            grower,
                            mesher,
                            options.mesh,
                            options.meshOptions,
                            options.keepParts};
    const std::vector<TreeTask> tasks = TreesToGrow(options, definition, !options.missingOnly);
    if (options.missingOnly) {
      Say(std::to_string(tasks.size()) + " of " + Trees(options.count) + " in " + options.out +
          (tasks.size() == 1 ? " is" : " are") + " missing or incomplete" +
          (tasks.empty() ? ": nothing to plan" : ": one command for each"));
    }
    for (const TreeTask& task : tasks) std::printf("%s\n", PlanCommand(plan, task.k).c_str());
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kExitComplete : kExitMessage;
  }

  // Only the trees that are missing or incomplete are grown.
  const std::vector<TreeTask> tasks = TreesToGrow(options, definition, options.force);
  message = CheckWorkFolders(options.out, tasks);
  if (!message) message = WritePlannedForest(options.out, planned);
  if (message) return Refuse(*message);
  RunSettings settings;
  settings.out = options.out;
  settings.definition = definition;
  settings.grower = grower;
  settings.mesher = mesher;
  settings.meshFormat = options.mesh;
  settings.meshOptions = options.meshOptions;
  settings.jobs = options.jobs > 0 ? options.jobs : UsableCpus();
  settings.keepParts = options.keepParts;
  settings.progress = isatty(STDERR_FILENO) == 1;
  const RunOutcome outcome =
      inThreads ? RunTreesInThreads(settings, tasks) : RunTrees(settings, tasks);

  const long failed = static_cast<long>(outcome.failures.size());
  if (outcome.stoppedBy != 0) {
    long complete = 0;
    for (const TreeState state :
         TreeStates(options.out, definition, options.count, options.mesh, options.meshOptions)) {
      complete += state == TreeState::kComplete ? 1 : 0;
    }
    Say("stopped: " + std::to_string(complete) + " of " + Trees(options.count) +
        " complete; the same command grows the rest");
    // Every tree is ended and its work folder removed: Ctrl-C now ends the
    // forest as it ends sylvaxis, the other signals by themselves.
    if (outcome.stoppedBy == SIGINT) EndToolWithBreak();
    signal(outcome.stoppedBy, SIG_DFL);
    raise(outcome.stoppedBy);
    return 128 + outcome.stoppedBy;
  }
  if (failed > 0) {
    Say(std::to_string(failed) + " of " + Trees(static_cast<long>(tasks.size())) +
        " failed; each keeps what it wrote in its work folder in " +
        (fs::path(options.out) / kWorkFolder).string() + ", and the same command grows it again:");
    for (const TreeFailure& failure : outcome.failures) {
      Say("  tree " + std::to_string(failure.k) + ": " + failure.what);
    }
    return kExitMessage;
  }

  FoundForest forest;
  message = ReadForest(options.out, planned, forest);
  if (!message) {
    message = WriteForestFiles(options.out, forest, PlacementOf(options));
  }
  if (message) return Refuse(*message);
  Say(Trees(options.count) + " (" + std::to_string(outcome.completed) + " grown now) in " +
      (fs::path(options.out) / kForestScene).string());
  return kExitComplete;
}

int ForestMain(int argc, char** argv) {
  // While trees run, the runner takes Ctrl-C to end them first.
  EndToolOnBreak();
  SetArithmeticMode();
  ForestOptions options;
  if (const Refusal message = ParseForestOptions(argc, argv, options)) {
    return Refuse(Refused(LineOf(*message) + UsageHint(kProgramName)));
  }
  switch (options.mode) {
    case ForestMode::kHelp:
      std::fputs(ForestHelp().c_str(), stdout);
      return kExitComplete;
    case ForestMode::kVersion:
      std::printf("%s\n%s %s\n", kProgramTitle, kProgramName, kVersion);
      return kExitComplete;
    case ForestMode::kAssemble:
      return Assemble(options);
    case ForestMode::kGrow:
    case ForestMode::kPlan:
      break;
  }
  ParameterFileReading reading;
  const TreeParameters params = CheckedParameters(options.parameterFile, reading);
  // sylvaxis grows the default tree from such a file, warning; a forest of
  // default trees is never what was meant.
  if (reading.sawLoneLineFeed && !reading.sawLineEnd) {
    return Refuse(
        Refused(options.parameterFile +
                " has LF line ends and no CR, so it sets nothing: convert it with unix2dos " +
                ShellQuoted(FileOperand(options.parameterFile)) +
                " (Debian package dos2unix) and run the forest again"));
  }
  std::ifstream in(options.parameterFile, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return Refuse(Refused("cannot read " + options.parameterFile));
  TreeDefinition definition;
  definition.prefix = PrefixBeforeLastLine(bytes);
  definition.seed = options.seedGiven ? options.seed : params.random;
  definition.baseName = params.name;
  definition.stem = FileStem(params.file);
  if (const Refusal names = CheckTreeNames(definition, options.count)) return Refuse(*names);
  // A ground and a spacing that are both given can be tried before any tree
  // grows: the placement depends on nothing else.
  if (options.mode == ForestMode::kGrow && options.areaWidth > 0 && options.spacing > 0) {
    const PlacementRequest request = PlacementOf(options);
    std::vector<Instance> placed;
    const Refusal held =
        PlaceInstances(definition.seed, options.count, InstanceCount(request, options.count),
                       DefaultGround(request, options.count, 0), placed);
    if (held) return Refuse(*held);
  }
  return Grow(options, definition);
}

}  // namespace

}  // namespace sylvaxis::forest

int main(int argc, char** argv) {
  if (sylvaxis::forest::IsTreeStart(argc, argv)) return sylvaxis::forest::StartTree(argv);
  // A fault of the core's (a parameter file it refuses) ends the forest as
  // it ends sylvaxis.
  try {
    return sylvaxis::forest::ForestMain(argc, argv);
  } catch (const sylvaxis::Fault& fault) {
    sylvaxis::Console console;
    sylvaxis::ExitWithFault(console, fault);
  }
}
