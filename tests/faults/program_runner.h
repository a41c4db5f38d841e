// The built program run as a child process that the test can steer: its own
// process group (so the test can see that nothing of it is left behind),
// lowered resource limits, key presses through a pipe or a terminal of its
// own, signals, and a hang guard that ends it if it outlives its time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace sylvaxis::testing {

// Every run and every step of one that the fault tests wait for takes well
// under a second, sanitized on a loaded machine too: a wait this long means a
// wrong result, and fails in seconds rather than at the test's timeout.
inline constexpr double kDeadlineSeconds = 10;

// The variable that sets the grower's threads.
inline constexpr const char* kThreads = "SYLVAXIS_THREADS";

struct Launch {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // VARIABLE=value, added to the test's own
  std::filesystem::path directory;       // where it runs, when not the current directory
  rlim_t openFiles = 0;                  // RLIMIT_NOFILE when not 0
  rlim_t fileSize = 0;                   // RLIMIT_FSIZE when not 0 (SIGXFSZ ignored)
  bool keysFromPipe = false;             // else standard input is /dev/null
  bool unprivileged = false;             // run as nobody when the test runs as root
  int closedPipe = -1;     // 1 or 2: that stream is a pipe whose reader has already gone
  std::string executable;  // another program than the built sylvaxis
  // Standard input a pseudo-terminal, the run's controlling terminal, typed
  // into by Keys; standard output and error stay files.
  bool keysFromTerminal = false;
};

struct Ended {
  int exitCode = -1;  // when it exited
  int signal = 0;     // when a signal ended it
  bool timedOut = false;
  bool processLeft = false;  // something of its process group still ran
  long maxRssKiB = 0;
  std::string out;  // standard output
  std::string err;  // standard error, the console
};

// True when the program under test is built with AddressSanitizer or
// ThreadSanitizer, whose shadow memory makes its resident size no measure of
// the program's own.
inline constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// True when a run as nobody can reach `executable`: a checkout inside a
// folder that only its owner may enter (as mktemp -d makes them) keeps
// nobody out, and a case that runs as nobody cannot be tried there.
inline bool NobodyCanRun(const std::string& executable = SYLVAXIS_EXE) {
  if (getuid() != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(access(executable.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Program {
 public:
  explicit Program(const Launch& launch) {
    static int serial = 0;
    stem_ = "/tmp/sylvaxis-child-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    int keys[2] = {-1, -1};
    if (launch.keysFromPipe && pipe2(keys, O_CLOEXEC) != 0) std::abort();
    std::string terminal;
    if (launch.keysFromTerminal) {
      keys[1] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (keys[1] < 0 || grantpt(keys[1]) != 0 || unlockpt(keys[1]) != 0) std::abort();
      terminal = ptsname(keys[1]);
    }
    std::vector<std::string> words = {launch.executable.empty() ? SYLVAXIS_EXE : launch.executable};
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    const pid_t test = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      int in;
      if (launch.keysFromTerminal) {
        // A session of its own, so the terminal's Ctrl-C reaches the run's
        // process group, which the session's is.
        setsid();
        in = open(terminal.c_str(), O_RDWR);
        ioctl(in, TIOCSCTTY, 0);
      } else {
        setpgid(0, 0);
        in = launch.keysFromPipe ? keys[0] : open("/dev/null", O_RDONLY);
      }
      int out = open((stem_ + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open((stem_ + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      if (launch.closedPipe >= 0) {
        int ends[2];
        if (pipe(ends) != 0) _exit(122);
        close(ends[0]);
        dup2(ends[1], launch.closedPipe);
        signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever the test runs under
      }
      closefrom(3);
      if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0) _exit(122);
      setenv("SYLVAXIS_PREVIEW", "none", 1);
      unsetenv("SYLVAXIS_SNAPSHOT");
      for (const std::string& setting : launch.environment) putenv(strdup(setting.c_str()));
      if (launch.unprivileged && getuid() == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(121);
      }
      if (launch.fileSize != 0) {
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
        struct rlimit limit = {launch.fileSize, launch.fileSize};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (launch.openFiles != 0) {
        struct rlimit limit = {launch.openFiles, launch.openFiles};
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      // A run outlives no test: killed or timed out, the test takes its
      // runs with it (an endless tree would otherwise fill the disk). Set
      // last, since a change of user clears it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != test) _exit(127);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (!launch.keysFromTerminal) setpgid(pid_, pid_);  // as the child does, whichever runs first
    if (launch.keysFromPipe) close(keys[0]);
    keys_ = keys[1];
  }

  ~Program() {
    if (!reaped_) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (keys_ >= 0) close(keys_);
    std::filesystem::remove(stem_ + ".out");
    std::filesystem::remove(stem_ + ".err");
  }

  pid_t pid() const { return pid_; }

  std::string Console() const { return ReadFile(stem_ + ".err"); }

  // Waits up to `seconds` for the console to show `text`; gives up at once
  // when the program has ended without it.
  bool WaitForConsole(const std::string& text, double seconds = kDeadlineSeconds) {
    auto shown = [&] { return Console().find(text) != std::string::npos; };
    WaitFor([&] { return shown() || !Running(); }, seconds);
    return shown();
  }

  // True while the program sleeps, as it does at a key wait with no key.
  bool Asleep() const {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid_) + "/stat");
    const size_t name = stat.rfind(')');  // the state follows the name
    return name != std::string::npos && stat.compare(name, 3, ") S") == 0;
  }

  // The settings of the program's terminal (keysFromTerminal).
  struct termios TerminalSettings() const {
    struct termios settings = {};
    if (tcgetattr(keys_, &settings) != 0) std::abort();
    return settings;
  }

  template <typename Condition>
  static bool WaitFor(Condition condition, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  void Keys(const std::string& bytes) {
    if (keys_ >= 0 && write(keys_, bytes.data(), bytes.size()) < 0) std::abort();
  }

  void CloseKeys() {
    if (keys_ >= 0) close(keys_);
    keys_ = -1;
  }

  void Signal(int number) { kill(pid_, number); }

  // True while a signal sent to the program waits to be delivered. Two of
  // the same signal sent before the first is delivered count as one, so a
  // test that means two waits for the first to arrive.
  bool SignalPending(int number) const {
    const std::string status = ReadFile("/proc/" + std::to_string(pid_) + "/status");
    for (const char* field : {"\nSigPnd:", "\nShdPnd:"}) {
      const size_t at = status.find(field);
      if (at == std::string::npos) continue;
      const unsigned long long mask = std::strtoull(status.c_str() + at + 8, nullptr, 16);
      if (mask & (1ULL << (number - 1))) return true;
    }
    return false;
  }

  // True while the program has not ended.
  bool Running() {
    if (reaped_) return false;
    siginfo_t info = {};
    return waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }

  // Waits for the end, at most `seconds` (a hang guard, not a measure).
  Ended Wait(double seconds = kDeadlineSeconds) {
    Ended ended;
    int status = 0;
    struct rusage usage = {};
    const bool done =
        WaitFor([&] { return wait4(pid_, &status, WNOHANG, &usage) == pid_; }, seconds);
    if (!done) {
      ended.timedOut = true;
      kill(-pid_, SIGKILL);
      wait4(pid_, &status, 0, &usage);
    }
    reaped_ = true;
    if (WIFEXITED(status)) ended.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    ended.maxRssKiB = usage.ru_maxrss;
    // The group is gone once its leader has ended and no member is left.
    ended.processLeft = kill(-pid_, 0) == 0;
    if (ended.processLeft) kill(-pid_, SIGKILL);
    ended.out = ReadFile(stem_ + ".out");
    ended.err = Console();
    return ended;
  }

 private:
  pid_t pid_ = -1;
  int keys_ = -1;
  bool reaped_ = false;
  std::string stem_;
};

}  // namespace sylvaxis::testing

// The fault tests steer the program with the runner and look at its files
// through the test helpers, under their short names.
namespace sylvaxis::faults {

namespace fs = std::filesystem;
using testing::Ended;
using testing::Exists;
using testing::kDeadlineSeconds;
using testing::kPrompt;
using testing::Launch;
using testing::Program;
using testing::ReadFile;
using testing::ScratchDirectory;
using testing::WriteFile;

}  // namespace sylvaxis::faults
