#include "forest/tree_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "ending/durable_files.h"
#include "forest/forest_layout.h"
#include "forest/forest_trees.h"
#include "forest/run_console.h"
#include "forest/tree_plan.h"
#include "forest/work_folders.h"
#include "platform/threads.h"
#include "scene/part_files.h"

extern char** environ;

namespace sylvaxis::forest {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class Phase { kGrow, kMesh };

struct Running {
  TreeTask task;
  Phase phase = Phase::kGrow;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first line of the tree's standard output (its runtime error report),
// else the last line of its console.
std::string Report(const fs::path& work) {
  auto strip = [](std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
  };
  const std::string out = ReadText(work / kReportFile);
  if (!out.empty()) return strip(out.substr(0, out.find('\n')));
  std::string console = strip(ReadText(work / kConsoleFile));
  return strip(console.substr(console.rfind('\n') + 1));
}

std::string Ending(const char* program, int status) {
  std::string what = std::string(program) + " ";
  if (WIFEXITED(status))
    return what + "ended with exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return what + "was ended by signal " + std::to_string(WTERMSIG(status));
  return what + "ended";
}

// The children's environment: the forest's own, with no preview and no
// snapshot. The forest already keeps every core busy with trees of its own,
// so each tree grows on one thread unless SYLVAXIS_THREADS says otherwise
// (the files are the same either way). Each leaves its files unsynced: the
// finisher syncs them, a batch of trees at a time.
std::vector<std::string> ChildEnvironment() {
  const std::string sync = std::string(kSyncVariable) + "=";
  std::vector<std::string> settings;
  bool threadsGiven = false;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view setting = *variable;
    if (setting.starts_with("SYLVAXIS_PREVIEW=") || setting.starts_with("SYLVAXIS_SNAPSHOT=") ||
        setting.starts_with(sync)) {
      continue;
    }
    threadsGiven = threadsGiven || setting.starts_with("SYLVAXIS_THREADS=");
    settings.emplace_back(setting);
  }
  settings.emplace_back("SYLVAXIS_PREVIEW=none");
  settings.emplace_back(sync + kSyncByCaller);
  if (!threadsGiven) settings.emplace_back("SYLVAXIS_THREADS=1");
  return settings;
}

// The word after the program's name that makes sylvaxis-forest a tree's
// start (StartTree), and the descriptor that carries why its exec failed.
constexpr std::string_view kTreeStartWord = "--start-tree-of-forest";
constexpr int kStartFailure = 3;
// A tree's start that did not become the tree's program ends with the exit
// code a shell gives a command it cannot run.
constexpr int kExitNotStarted = 127;

// Starts `words` in `work`, in a process group of its own, with the default
// signal handling and no blocked signal. The child is killed when the forest
// ends, however it ends (kill -9, the OOM killer): a tree left running would
// fill the disk with no one to stop it. posix_spawn cannot ask for that
// signal, so the child is first the forest's own program in its tree-start
// mode (StartTree), which asks for it and becomes the tree's program.
// Gives the process in `pid`, or the system's error of starting it.
Refusal Spawn(const fs::path& work, const std::vector<std::string>& words,
              const std::vector<std::string>& environment, pid_t& pid) {
  const std::string folder = work.string();
  const std::string forest = std::to_string(getpid());
  std::vector<char*> argv{const_cast<char*>(kProgramName), const_cast<char*>(kTreeStartWord.data()),
                          const_cast<char*>(forest.c_str())};
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& setting : environment) envp.push_back(const_cast<char*>(setting.c_str()));
  envp.push_back(nullptr);
  // The tree's start tells why its exec failed through this pipe, which the
  // exec closes; its end here above the three streams and the one the child
  // gets it on, whatever the forest had open.
  int failure[2];
  if (pipe2(failure, O_CLOEXEC) != 0) return SystemFault(errno);
  const int report = fcntl(failure[1], F_DUPFD_CLOEXEC, kStartFailure + 1);
  close(failure[1]);
  if (report < 0) {
    const int error = errno;
    close(failure[0]);
    return SystemFault(error);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, kReportFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, kConsoleFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, report, kStartFailure);
  // Only the streams and the failure pipe go on.
  posix_spawn_file_actions_addclosefrom_np(&actions, kStartFailure + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : kStopSignals) sigaddset(&defaults, signal);
  sigaddset(&defaults, SIGCHLD);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The forest signals the group.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int spawned =
      posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(report);
  if (spawned != 0) {
    close(failure[0]);
    return SystemFault(spawned);
  }
  int error = 0;
  ssize_t n;
  while ((n = read(failure[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(failure[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {
    waitpid(pid, nullptr, 0);
    return SystemFault(error);
  }
  return std::nullopt;
}

// Complete trees are finished beside the loop: syncing a tree's files to
// the disk and freeing a large tree's part files take the file system
// milliseconds, in which the loop starts and reaps other trees. The loop
// takes the outcomes back, and alone reports them.
struct Finisher {
  const RunSettings* settings = nullptr;
  std::mutex lock;
  std::condition_variable wake;
  std::deque<TreeTask> trees;
  std::vector<Finished> finished;
  bool closing = false;
  Thread thread;  // not started: the trees are finished as they come
};

// Syncs the files at `paths` together: the writeback of every one is
// started first, so that the disk takes them all at once, and each is then
// synced, which by then mostly waits for writes already under way and
// shares the file system's commits with the rest. The errno of each, or 0.
std::vector<int> SyncTogether(const std::vector<fs::path>& paths) {
  for (const fs::path& path : paths) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;  // the sync below reports it
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    close(fd);
  }
  std::vector<int> errors;
  errors.reserve(paths.size());
  for (const fs::path& path : paths) errors.push_back(SyncPath(path));
  return errors;
}

}  // namespace

// The trees' files reach the output folder by renames, each tree's
// parameter file last: only then does it count as complete. The trees'
// runs leave their files unsynced (SYLVAXIS_SYNC=caller), and so does the
// forest the parameter files it writes; the trees waiting together are
// finished together: every file of theirs synced (SyncTogether), their
// scenes and meshes renamed, the output folder synced once for all of
// them, their parameter files renamed and the folder synced again. So after
// a power cut a parameter file in the output folder still stands for a
// whole tree, as it did when each file was synced on its own.
std::vector<Finished> FinishTrees(const RunSettings& settings, const std::vector<TreeTask>& tasks) {
  std::vector<Finished> outcomes;
  std::vector<int> errors(tasks.size(), 0);
  // Each tree's files in the order they are moved, its parameter file last.
  std::vector<std::vector<std::string>> names(tasks.size());
  std::vector<fs::path> paths;
  std::vector<size_t> owners;
  for (size_t i = 0; i < tasks.size(); ++i) {
    const long k = tasks[i].k;
    // An .obj's material library goes before it: an .obj stands whole only
    // beside its .mtl.
    if (settings.meshFormat == "obj") {
      names[i].push_back(TreeMeshFile(settings.definition, k, "mtl"));
    }
    if (!settings.meshFormat.empty()) {
      names[i].push_back(TreeMeshFile(settings.definition, k, settings.meshFormat));
    }
    if (tasks[i].grow) {
      names[i].push_back(TreeSceneFile(settings.definition, k));
      names[i].push_back(kTreeParameterFile);
    }
    for (const std::string& name : names[i]) {
      paths.push_back(WorkFolder(settings.out, k) / name);
      owners.push_back(i);
    }
  }
  const std::vector<int> syncErrors = SyncTogether(paths);
  for (size_t j = 0; j < paths.size(); ++j) {
    if (errors[owners[j]] == 0) errors[owners[j]] = syncErrors[j];
  }
  bool moved = false;
  for (size_t i = 0; i < tasks.size(); ++i) {
    const fs::path work = WorkFolder(settings.out, tasks[i].k);
    const size_t data = names[i].size() - (tasks[i].grow ? 1 : 0);
    for (size_t n = 0; n < data && errors[i] == 0; ++n) {
      if (rename((work / names[i][n]).c_str(), (settings.out / names[i][n]).c_str()) != 0) {
        errors[i] = errno;
      }
      moved = true;
    }
  }
  int folderError = moved ? SyncFolderOf(settings.out / kForestScene) : 0;
  moved = false;
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (folderError != 0 && errors[i] == 0) errors[i] = folderError;
    if (!tasks[i].grow || errors[i] != 0) continue;
    const long k = tasks[i].k;
    if (rename((WorkFolder(settings.out, k) / kTreeParameterFile).c_str(),
               (settings.out / TreeParameterFile(settings.definition, k)).c_str()) != 0) {
      errors[i] = errno;
    }
    moved = true;
  }
  folderError = moved ? SyncFolderOf(settings.out / kForestScene) : 0;
  for (size_t i = 0; i < tasks.size(); ++i) {
    const long k = tasks[i].k;
    const int error = errors[i] != 0 ? errors[i] : folderError;
    outcomes.push_back({k, error != 0 ? Refusal(SystemFault(error)) : std::nullopt});
    if (error != 0) continue;
    const fs::path work = WorkFolder(settings.out, k);
    std::error_code ignored;
    for (const char* name : {kReportFile, kConsoleFile}) fs::remove(work / name, ignored);
    // Only the part files are left in the work folder.
    if (!settings.keepParts) RemoveWorkFolder(settings.out, k);
  }
  return outcomes;
}

namespace {

void RunFinisher(Finisher& finisher) {
  std::unique_lock<std::mutex> held(finisher.lock);
  for (;;) {
    finisher.wake.wait(held, [&] { return finisher.closing || !finisher.trees.empty(); });
    if (finisher.trees.empty()) return;
    const std::vector<TreeTask> tasks(finisher.trees.begin(), finisher.trees.end());
    finisher.trees.clear();
    held.unlock();
    const std::vector<Finished> outcomes = FinishTrees(*finisher.settings, tasks);
    held.lock();
    finisher.finished.insert(finisher.finished.end(), outcomes.begin(), outcomes.end());
  }
}

void FinishLater(Finisher& finisher, const TreeTask& task) {
  if (!finisher.thread.started) {
    const std::vector<Finished> outcomes = FinishTrees(*finisher.settings, {task});
    std::lock_guard<std::mutex> held(finisher.lock);
    finisher.finished.insert(finisher.finished.end(), outcomes.begin(), outcomes.end());
    return;
  }
  {
    std::lock_guard<std::mutex> held(finisher.lock);
    finisher.trees.push_back(task);
  }
  finisher.wake.notify_one();
}

// Finishes what is left to finish, then ends the thread.
void CloseFinisher(Finisher& finisher) {
  {
    std::lock_guard<std::mutex> held(finisher.lock);
    finisher.closing = true;
  }
  finisher.wake.notify_one();
  JoinThread(finisher.thread);
}

// What a run of the forest holds while trees grow.
struct RunState {
  const RunSettings& settings;
  const std::vector<std::string> environment = ChildEnvironment();
  std::map<pid_t, Running> running{};
  size_t next = 0;
  RunOutcome outcome{};
  RunConsole console{.progress = settings.progress};
  Finisher* finisher = nullptr;
};

fs::path Work(const RunState& state, long k) {
  return WorkFolder(state.settings.out, k);
}
std::string Scene(const RunState& state, long k) {
  return TreeSceneFile(state.settings.definition, k);
}
std::string Mesh(const RunState& state, long k) {
  return TreeMeshFile(state.settings.definition, k, state.settings.meshFormat);
}

// A program that ended well but left no whole file: another run wrote into
// the work folder, or the file system lost it.
std::string Unfinished(const char* program, const fs::path& file) {
  return std::string(program) + " ended with exit code 0, but " + file.string() +
         " is missing or not whole";
}

std::string Colon(const std::string& report) {
  return report.empty() ? "" : ": " + report;
}

void Fail(RunState& state, long k, const std::string& what) {
  SayFailed(state.console, state.settings, state.outcome, {k, what});
}

// sylvaxis-mesh's command line: the forest's options for every tree, then
// the scene and the mesh.
std::vector<std::string> MesherWords(const RunSettings& settings, const std::string& scene,
                                     const std::string& mesh) {
  std::vector<std::string> words{settings.mesher};
  words.insert(words.end(), settings.meshOptions.begin(), settings.meshOptions.end());
  words.push_back(scene);
  words.push_back(FileOperand(mesh));
  return words;
}

void Launch(RunState& state, const Running& run, const std::vector<std::string>& words) {
  pid_t pid = -1;
  if (const Refusal fault = Spawn(Work(state, run.task.k), words, state.environment, pid)) {
    return Fail(state, run.task.k, LineOf(*fault, "cannot start " + words[0]));
  }
  state.running[pid] = run;
}

void Start(RunState& state, const TreeTask& task) {
  std::string parameters;
  if (const auto refused = PrepareWorkFolder(state.settings, task, parameters)) {
    return Fail(state, task.k, LineOf(refused->fault, refused->what));
  }
  if (task.grow) {
    Launch(state, {task, Phase::kGrow}, {state.settings.grower, kTreeParameterFile});
  } else {
    Launch(state, {task, Phase::kMesh},
           MesherWords(state.settings, "../../" + Scene(state, task.k), Mesh(state, task.k)));
  }
}

void Finish(RunState& state, const TreeTask& task) {
  FinishLater(*state.finisher, task);
}

// Counts the trees the finisher has finished, and reports those it could not.
void TakeFinished(RunState& state) {
  std::vector<Finished> finished;
  {
    std::lock_guard<std::mutex> held(state.finisher->lock);
    finished.swap(state.finisher->finished);
  }
  CountFinished(state.console, state.settings, state.outcome, finished);
}

void Ended(RunState& state, const Running& run, int status) {
  const long k = run.task.k;
  const fs::path work = Work(state, k);
  const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (run.phase == Phase::kGrow) {
    if (!exited) return Fail(state, k, Ending(kGrowerExecutable, status) + Colon(Report(work)));
    if (!SceneFileOfTree(work / Scene(state, k), TreeName(state.settings.definition, k))) {
      return Fail(state, k, Unfinished(kGrowerExecutable, work / Scene(state, k)));
    }
    if (!state.settings.meshFormat.empty()) {
      return Launch(state, {run.task, Phase::kMesh},
                    MesherWords(state.settings, FileOperand(Scene(state, k)), Mesh(state, k)));
    }
  } else {
    if (!exited) return Fail(state, k, Ending(kMeshExecutable, status) + Colon(Report(work)));
    if (!MeshFileComplete(work / Mesh(state, k), state.settings.meshFormat,
                          state.settings.meshOptions)) {
      return Fail(state, k, Unfinished(kMeshExecutable, work / Mesh(state, k)));
    }
  }
  Finish(state, run.task);
}

void ReapEnded(RunState& state) {
  int status = 0;
  pid_t pid;
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
    auto found = state.running.find(pid);
    if (found == state.running.end()) continue;
    const Running run = found->second;
    state.running.erase(found);
    Ended(state, run, status);
  }
}

// Ends every running tree (its whole process group) and removes what it had
// written; one that outlives the grace is killed.
void EndRunning(RunState& state) {
  for (const auto& [pid, run] : state.running) kill(-pid, SIGTERM);
  const auto until = Clock::now() + kEndGrace;
  bool killed = false;
  while (!state.running.empty()) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid > 0) {
      auto found = state.running.find(pid);
      if (found == state.running.end()) continue;
      kill(-pid, SIGKILL);  // whatever it left running in its group
      RemoveWorkFolder(state.settings.out, found->second.task.k);
      state.running.erase(found);
    } else if (pid < 0 && errno == ECHILD) {
      break;
    } else {
      if (!killed && Clock::now() > until) {
        for (const auto& [left, run] : state.running) kill(-left, SIGKILL);
        killed = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

}  // namespace

std::optional<NotStarted> PrepareWorkFolder(const RunSettings& settings, const TreeTask& task,
                                            std::string& parameters) {
  const fs::path work = WorkFolder(settings.out, task.k);
  // Only a work folder the forest made is removed; any other is refused.
  Refusal fault = RemoveWorkFolder(settings.out, task.k);
  if (!fault) fault = MakeWorkFolder(settings.out, task.k);
  if (fault) return NotStarted{"cannot make its work folder " + work.string(), *fault};
  if (!task.grow) return std::nullopt;
  const fs::path path = work / kTreeParameterFile;
  parameters = TreeParameterBytes(settings.definition, task.k);
  // The work folder is new and the forest's own: the file is written in
  // place, and synced with the tree's other files before its rename into
  // the output folder.
  if (const int error = WriteNewFile(path, parameters)) {
    return NotStarted{"cannot write its parameter file " + path.string(), SystemFault(error)};
  }
  return std::nullopt;
}

Refusal StartMesher(const RunSettings& settings, long k, bool grown, pid_t& pid) {
  const std::string scene = TreeSceneFile(settings.definition, k);
  return Spawn(WorkFolder(settings.out, k),
               MesherWords(settings, grown ? FileOperand(scene) : "../../" + scene,
                           TreeMeshFile(settings.definition, k, settings.meshFormat)),
               ChildEnvironment(), pid);
}

std::string MesherFailure(const RunSettings& settings, long k, int status) {
  const fs::path work = WorkFolder(settings.out, k);
  const fs::path mesh = work / TreeMeshFile(settings.definition, k, settings.meshFormat);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Ending(kMeshExecutable, status) + Colon(Report(work));
  }
  if (!MeshFileComplete(mesh, settings.meshFormat, settings.meshOptions)) {
    return Unfinished(kMeshExecutable, mesh);
  }
  return "";
}

bool IsTreeStart(int argc, char** argv) {
  return argc >= 4 && argv[1] == kTreeStartWord;
}

int StartTree(char** argv) {
  const auto fail = [] {
    const int error = errno;
    // Whether or not the forest hears why, the exit code says the tree did
    // not start.
    const ssize_t told = write(kStartFailure, &error, sizeof error);
    (void)told;
    return kExitNotStarted;
  };
  // The pipe closes at the tree's exec.
  if (fcntl(kStartFailure, F_SETFD, FD_CLOEXEC) != 0) return kExitNotStarted;
  // The signal comes when the thread that started this process ends: the
  // forest's main thread, which ends only with the forest; it stays through
  // the exec. It is asked for before the check, so a forest that ended in
  // between has already left this process to another parent.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return fail();
  if (std::to_string(getppid()) != argv[2]) return kExitNotStarted;
  execve(argv[3], argv + 3, environ);
  return fail();
}

RunOutcome RunTrees(const RunSettings& settings, const std::vector<TreeTask>& tasks) {
  sigset_t signals, previous;
  sigemptyset(&signals);
  for (int signal : kStopSignals) sigaddset(&signals, signal);
  sigaddset(&signals, SIGCHLD);
  // Blocked, the signals wait for sigtimedwait, so none can slip in between
  // a test and a wait.
  sigprocmask(SIG_BLOCK, &signals, &previous);
  // Ended trees must wait to be reaped, whatever the forest was started with.
  signal(SIGCHLD, SIG_DFL);
  // Its signals blocked (platform/threads.h), the finisher's thread never
  // takes one: they wait for the loop alone. Without a thread the loop
  // finishes each tree itself as it ends.
  Finisher finisher;
  finisher.settings = &settings;
  StartThread(finisher.thread, [&finisher] { RunFinisher(finisher); });
  RunState state{.settings = settings, .finisher = &finisher};
  while (state.outcome.stoppedBy == 0 && (state.next < tasks.size() || !state.running.empty())) {
    while (static_cast<long>(state.running.size()) < settings.jobs && state.next < tasks.size()) {
      Start(state, tasks[state.next++]);
    }
    if (state.running.empty()) continue;
    DrawProgress(state.console, state.outcome, static_cast<long>(tasks.size()));
    struct timespec tick = {0, 200 * 1000 * 1000};
    const int signal = sigtimedwait(&signals, nullptr, &tick);
    if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) {
      state.outcome.stoppedBy = signal;
    } else {
      ReapEnded(state);
    }
    TakeFinished(state);
  }
  if (state.outcome.stoppedBy != 0) EndRunning(state);
  CloseFinisher(finisher);
  TakeFinished(state);
  RemoveWorkRootIfEmpty(settings.out);
  EraseProgress(state.console);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return state.outcome;
}

}  // namespace sylvaxis::forest
