#include "forest/tree_threads.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "ending/fault.h"
#include "ending/file_errors.h"
#include "ending/runtime_error.h"
#include "ending/write_whole.h"
#include "forest/forest_layout.h"
#include "forest/forest_trees.h"
#include "forest/run_console.h"
#include "forest/work_folders.h"
#include "growth/tree_run.h"
#include "platform/threads.h"

namespace sylvaxis::forest {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Batches of trees finished at once, at most: each waits for the disk in
// its syncs, which a few at once share; more would only cut the batches
// smaller.
constexpr long kMostFinishing = 4;

// Records between two looks at the forest's stop: a default tree's few
// thousand records give a stop many chances, each a load of one flag.
constexpr long long kStopCheckEvery = 64;

// A tree that failed: what it says, or a fault and what could not be done,
// which the loop says (strerror is not for two threads at once).
struct Failure {
  long k = 0;
  std::string what;
  Refusal fault;
};

// What the trees' threads share with the loop. The loop alone writes to
// standard error; the threads hand it their trees through `lock`.
struct Shared {
  const RunSettings& settings;
  const std::vector<TreeTask>& tasks;
  std::atomic<size_t> next{0};
  std::atomic<bool> stopping{false};
  // Where no thread could be started, the trees grow on the loop's own
  // thread, and it looks for a stop signal (its signalfd) as they grow.
  int signalsSeenByTrees = -1;
  int stoppedBy = 0;
  std::atomic<long> working{0};  // threads not yet ended
  int wake = -1;                 // an eventfd: something for the loop
  std::mutex lock{};
  std::vector<TreeTask> grown{};       // whole in their work folders, to finish
  std::vector<Finished> finished{};    // finished, to count or report
  long finishing = 0;                  // batches being finished
  long mostFinishing = 1;              // batches finished at once, at most
  std::vector<Failure> failures{};     // to report
  std::map<long, pid_t> converters{};  // the sylvaxis-mesh processes running, by tree
};

void Wake(Shared& shared) {
  const uint64_t one = 1;
  if (write(shared.wake, &one, sizeof one) < 0) {
    // Only a counter at its limit refuses, and then the loop is woken already.
  }
}

// Hands a whole tree on to be finished, then finishes the trees waiting,
// all at once (FinishTrees), unless enough threads already finish others:
// a batch shares its syncs, and a few batches at once share the file
// system's commits, while the other threads grow the next trees.
void HandOn(Shared& shared, const TreeTask& task) {
  std::unique_lock<std::mutex> held(shared.lock);
  shared.grown.push_back(task);
  while (!shared.grown.empty() && shared.finishing < shared.mostFinishing) {
    std::vector<TreeTask> batch;
    batch.swap(shared.grown);
    ++shared.finishing;
    held.unlock();
    std::vector<Finished> finished = FinishTrees(shared.settings, batch);
    held.lock();
    --shared.finishing;
    shared.finished.insert(shared.finished.end(), finished.begin(), finished.end());
  }
  held.unlock();
  Wake(shared);
}

void Failed(Shared& shared, long k, std::string what, Refusal fault = std::nullopt) {
  {
    std::lock_guard<std::mutex> held(shared.lock);
    shared.failures.push_back({k, std::move(what), std::move(fault)});
  }
  Wake(shared);
}

// Whether the forest stops. Where the trees grow on the loop's thread they
// look for the stop signal themselves.
bool Stopping(Shared& shared) {
  if (shared.signalsSeenByTrees >= 0 && !shared.stopping) {
    pollfd signals{shared.signalsSeenByTrees, POLLIN, 0};
    signalfd_siginfo info{};
    if (poll(&signals, 1, 0) == 1 &&
        read(shared.signalsSeenByTrees, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      shared.stoppedBy = static_cast<int>(info.ssi_signo);
      shared.stopping = true;
    }
  }
  return shared.stopping;
}

// The tree's console: each line with its "\n", in console.txt, as sylvaxis
// writes its console to a file; a line that cannot be written ends the run
// as it ends sylvaxis.
struct TreeConsole {
  int fd = -1;
  std::string last;  // the last line written
};

void ConsoleText(TreeConsole& console, std::string_view text) {
  if (const int error = WriteWhole(console.fd, text.data(), text.size())) {
    RuntimeError(RuntimeErrorCodeForWrite(error), place::kConsoleWrite);
  }
}

// What sylvaxis leaves for the fault that ended its run, written where it
// would: the report in report.txt and its explanation in console.txt, or a
// message's lines in console.txt. Returns what the forest's failure line
// quotes: the report, else the last line of the console.
std::string LeaveFault(const Fault& fault, int report, TreeConsole& console) {
  if (fault.code == kExitMessage) {
    try {
      for (const std::string& line : MessageLinesOf(fault)) {
        ConsoleText(console, line + "\n");
        console.last = line;
      }
    } catch (const Fault&) {
      // A console that cannot take the message leaves what it took.
    }
    return console.last;
  }
  if (fault.code == kExitBreak) {
    ConsoleText(console, kBreakLine);
    return console.last;
  }
  char line[32];
  FormatRuntimeErrorReport(fault.code, fault.place, line);
  const std::string reportLine = std::string(line) + "\n";
  WriteWhole(report, reportLine.data(), reportLine.size());
  // A console that cannot be written to is itself the fault reported.
  if (fault.place.segment != place::kConsoleWrite.segment) {
    char explanation[1024];
    const size_t length = FormatRuntimeErrorExplanationLine(
        fault.code, fault.place, FaultCause{FileOf(fault), fault.cause.systemError}, explanation);
    WriteWhole(console.fd, explanation, length);
  }
  return line;
}

// Opens `name` in the work folder as a tree's standard stream is opened.
int OpenStream(int folder, const char* name) {
  return openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

enum class Grown { kWhole, kFailed, kStopped };

// Grows tree k in its work folder, as `sylvaxis tree.ini` grows it there.
Grown GrowTree(Shared& shared, long k, const std::string& parameters) {
  const RunSettings& settings = shared.settings;
  const fs::path work = WorkFolder(settings.out, k);
  const int folder = open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  int report = folder < 0 ? -1 : OpenStream(folder, kReportFile);
  TreeConsole console;
  console.fd = report < 0 ? -1 : OpenStream(folder, kConsoleFile);
  if (console.fd < 0) {
    const int error = errno;
    for (int fd : {folder, report}) {
      if (fd >= 0) close(fd);
    }
    Failed(shared, k, "cannot start its tree in " + work.string(), SystemFault(error));
    return Grown::kFailed;
  }
  TreeRunRequest request;
  request.parameterPath = kTreeParameterFile;
  request.parameterBytes = parameters;
  request.folder = folder;
  request.standardOutput = report;
  // The forest keeps every core busy with trees of its own.
  request.threads = 1;
  // FinishTrees syncs the tree's files, a batch of trees at a time.
  request.syncLeftToCaller = true;
  request.progress = [&shared](long long) { return !Stopping(shared); };
  request.progressEvery = kStopCheckEvery;
  request.console = [&console](std::string_view line) {
    ConsoleText(console, std::string(line) + "\n");
    console.last = line;
  };
  const TreeRunOutcome outcome = RunTree(request);
  Grown grown = Grown::kWhole;
  if (outcome.fault.code == kExitBreak && shared.stopping) {
    grown = Grown::kStopped;
  } else if (outcome.fault.code != 0) {
    const std::string said = LeaveFault(outcome.fault, report, console);
    Failed(shared, k,
           std::string(kGrowerExecutable) + " ended with exit code " +
               std::to_string(outcome.fault.code) + (said.empty() ? "" : ": " + said));
    grown = Grown::kFailed;
  } else if (!SceneFileOfTree(work / TreeSceneFile(settings.definition, k),
                              TreeName(settings.definition, k))) {
    Failed(shared, k,
           std::string(kGrowerExecutable) + " ended with exit code 0, but " +
               (work / TreeSceneFile(settings.definition, k)).string() +
               " is missing or not whole");
    grown = Grown::kFailed;
  }
  for (int fd : {console.fd, report, folder}) close(fd);
  return grown;
}

// Converts tree k with a sylvaxis-mesh process in its work folder. False when
// it failed or the forest stopped.
bool ConvertTree(Shared& shared, const TreeTask& task) {
  if (shared.stopping) return false;
  pid_t pid = -1;
  Refusal fault = StartMesher(shared.settings, task.k, task.grow, pid);
  if (!fault) {
    // Under the lock the loop stops the converters by: one that started as
    // the forest stopped is ended here.
    std::lock_guard<std::mutex> held(shared.lock);
    if (shared.stopping) kill(-pid, SIGTERM);
    shared.converters[task.k] = pid;
  }
  if (fault) {
    Failed(shared, task.k, "cannot start " + shared.settings.mesher, std::move(fault));
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> held(shared.lock);
    shared.converters.erase(task.k);
  }
  if (shared.stopping) {
    kill(-pid, SIGKILL);  // whatever it left running in its group
    return false;
  }
  std::string failure = MesherFailure(shared.settings, task.k, status);
  if (failure.empty()) return true;
  Failed(shared, task.k, std::move(failure));
  return false;
}

void RunTask(Shared& shared, const TreeTask& task) {
  const RunSettings& settings = shared.settings;
  const long k = task.k;
  std::string parameters;
  if (auto refused = PrepareWorkFolder(settings, task, parameters)) {
    return Failed(shared, k, std::move(refused->what), std::move(refused->fault));
  }
  if (task.grow) {
    const Grown grown = GrowTree(shared, k, parameters);
    if (grown == Grown::kFailed) return;
    if (grown == Grown::kStopped) {
      RemoveWorkFolder(settings.out, k);
      return;
    }
  }
  if (!settings.meshFormat.empty() && !ConvertTree(shared, task)) {
    if (shared.stopping) RemoveWorkFolder(settings.out, k);
    return;
  }
  // A tree whose growth ends as the forest stops is not handed on.
  if (shared.stopping) {
    RemoveWorkFolder(settings.out, k);
    return;
  }
  HandOn(shared, task);
}

void Work(Shared& shared) {
  while (!Stopping(shared)) {
    const size_t i = shared.next++;
    if (i >= shared.tasks.size()) break;
    RunTask(shared, shared.tasks[i]);
  }
  --shared.working;
  Wake(shared);
}

// What the loop holds while trees grow: it alone writes to standard error.
struct Loop {
  const RunSettings& settings;
  RunOutcome outcome{};
  RunConsole console{.progress = settings.progress};
};

void Fail(Loop& loop, const Failure& failed) {
  SayFailed(loop.console, loop.settings, loop.outcome,
            {failed.k, failed.fault ? LineOf(*failed.fault, failed.what) : failed.what});
}

// Reports the failures handed in, and counts the trees finished or reports
// why they could not be.
void TakeTrees(Loop& loop, Shared& shared) {
  std::vector<Finished> finished;
  std::vector<Failure> failures;
  {
    std::lock_guard<std::mutex> held(shared.lock);
    finished.swap(shared.finished);
    failures.swap(shared.failures);
  }
  for (const Failure& failure : failures) Fail(loop, failure);
  CountFinished(loop.console, loop.settings, loop.outcome, finished);
}

// Waits until the wake comes or `milliseconds` pass; true when a stop signal
// came, with its number in `signal`.
bool Await(int signals, int wake, int milliseconds, int& signal) {
  pollfd waits[] = {{signals, POLLIN, 0}, {wake, POLLIN, 0}};
  if (poll(waits, 2, milliseconds) <= 0) return false;
  if (waits[1].revents & POLLIN) {
    uint64_t count;
    if (read(wake, &count, sizeof count) < 0) {
      // Another wait took it: nothing is lost, the loop looks at everything.
    }
  }
  if (waits[0].revents & POLLIN) {
    signalfd_siginfo info{};
    if (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      signal = static_cast<int>(info.ssi_signo);
      return true;
    }
  }
  return false;
}

// Cancels the running trees at their next records and ends their
// converters, killing one that outlives the grace.
void StopTrees(Shared& shared) {
  {
    std::lock_guard<std::mutex> held(shared.lock);
    shared.stopping = true;
    for (const auto& [k, pid] : shared.converters) kill(-pid, SIGTERM);
  }
  const auto until = Clock::now() + kEndGrace;
  bool killed = false;
  int ignored = 0;
  while (shared.working > 0) {
    if (!killed && Clock::now() > until) {
      std::lock_guard<std::mutex> held(shared.lock);
      for (const auto& [k, pid] : shared.converters) kill(-pid, SIGKILL);
      killed = true;
    }
    Await(-1, shared.wake, 50, ignored);
  }
}

}  // namespace

RunOutcome RunTreesInThreads(const RunSettings& settings, const std::vector<TreeTask>& tasks) {
  sigset_t signals, previous;
  sigemptyset(&signals);
  for (int signal : kStopSignals) sigaddset(&signals, signal);
  // Blocked before any thread starts, the signals reach the loop alone,
  // through its signalfd.
  sigprocmask(SIG_BLOCK, &signals, &previous);
  // Ended converters must wait to be reaped, whatever the forest was
  // started with.
  signal(SIGCHLD, SIG_DFL);
  // A tree's file past the file size limit fails that tree's write (EFBIG,
  // runtime error 101), as it fails sylvaxis's own; the signal would end the
  // whole forest.
  const sighandler_t fileSize = signal(SIGXFSZ, SIG_IGN);
  const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
  Shared shared{.settings = settings, .tasks = tasks};
  shared.mostFinishing = std::min<long>(kMostFinishing, settings.jobs);
  shared.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  Loop loop{.settings = settings};
  const long threads = std::min<long>(settings.jobs, static_cast<long>(tasks.size()));
  // Started with the stop signals blocked (platform/threads.h), the trees'
  // threads leave them to the loop.
  std::vector<Thread> workers(static_cast<size_t>(threads));
  shared.working = threads;
  long started = 0;
  for (Thread& worker : workers) {
    if (StartThread(worker, [&shared] { Work(shared); })) {
      ++started;
    } else {
      --shared.working;
    }
  }
  if (started == 0 && threads > 0) {
    // No thread to give: the trees grow one after another here.
    shared.signalsSeenByTrees = signalFd;
    ++shared.working;
    Work(shared);
    loop.outcome.stoppedBy = shared.stoppedBy;
  }
  while (shared.working > 0) {
    DrawProgress(loop.console, loop.outcome, static_cast<long>(tasks.size()));
    int signal = 0;
    if (Await(signalFd, shared.wake, 200, signal)) {
      loop.outcome.stoppedBy = signal;
      StopTrees(shared);
      break;
    }
    TakeTrees(loop, shared);
  }
  for (Thread& worker : workers) JoinThread(worker);
  // What was handed on before a stop is whole: it is finished too.
  if (!shared.grown.empty()) {
    const std::vector<Finished> finished = FinishTrees(settings, shared.grown);
    shared.finished.insert(shared.finished.end(), finished.begin(), finished.end());
  }
  TakeTrees(loop, shared);
  RemoveWorkRootIfEmpty(settings.out);
  EraseProgress(loop.console);
  close(shared.wake);
  close(signalFd);
  signal(SIGXFSZ, fileSize);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return loop.outcome;
}

}  // namespace sylvaxis::forest
