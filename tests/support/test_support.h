// Small helpers shared by the tests: a scratch directory to run in, whole
// files as strings, and the program run from outside.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace sylvaxis::testing {

// What the console shows at the first key wait, before the tree is grown.
inline constexpr const char* kPrompt = "Ok - Press any key to generate tree";

// A fresh directory that is the current directory while the object lives.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    char pattern[] = "/tmp/sylvaxis-test-XXXXXX";
    path_ = mkdtemp(pattern);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline bool Exists(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// A test that waits for the grower or the program gives up on it after
// this long, saying that the run did not end; a complete run takes well
// under a second.
inline constexpr int kHangSeconds = 20;

// While it lives, a hang of the code under test ends the test program after
// kHangSeconds with a line that says so, instead of at ctest's timeout. An
// alarm rather than a thread: the grower's death tests fork, and a process
// with threads of its own must not (ThreadSanitizer refuses it).
class HangWatchdog {
 public:
  explicit HangWatchdog(const char* what) {
    what_ = what;
    struct sigaction action = {};
    action.sa_handler = OnAlarm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &previous_);
    alarm(kHangSeconds);
  }
  ~HangWatchdog() {
    alarm(0);
    sigaction(SIGALRM, &previous_, nullptr);
  }
  HangWatchdog(const HangWatchdog&) = delete;
  HangWatchdog& operator=(const HangWatchdog&) = delete;

 private:
  static void OnAlarm(int) {
    char line[160];
    const int n = std::snprintf(line, sizeof line, "FAIL: %s did not end within %d s: it hangs\n",
                                what_, kHangSeconds);
    if (n > 0) (void)!write(STDERR_FILENO, line, static_cast<size_t>(n));
    _exit(1);
  }
  static inline const char* what_ = "";
  struct sigaction previous_ = {};
};

struct ProgramRun {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error, the console
};

// Runs the built program in the current directory with the given arguments
// (already quoted for the shell), no preview and no key presses waiting. A
// run that has not ended after kHangSeconds is stopped and fails the test.
inline ProgramRun RunProgram(const std::string& arguments, const std::string& environment = "") {
  // The captured streams live outside the current directory, which the
  // caller inspects for the files the run left.
  static int serial = 0;
  const std::string stem =
      "/tmp/sylvaxis-run-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  ProgramRun run;
  std::string command = "timeout -k 2 " + std::to_string(kHangSeconds) +
                        " env SYLVAXIS_PREVIEW=none " + environment + " " SYLVAXIS_EXE " " +
                        arguments + " </dev/null >" + stem + ".out 2>" + stem + ".err";
  int status = std::system(command.c_str());
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // timeout's own code; the program never ends with it.
  constexpr int kTimedOut = 124;
  if (run.exitCode == kTimedOut || run.exitCode == 128 + 9) {
    ADD_FAILURE() << "sylvaxis " << arguments << " did not end within " << kHangSeconds
                  << " s: it hangs";
  }
  run.out = ReadFile(stem + ".out");
  run.err = ReadFile(stem + ".err");
  std::filesystem::remove(stem + ".out");
  std::filesystem::remove(stem + ".err");
  return run;
}

inline std::string GoldenPath(const std::string& name) {
  return std::string(SYLVAXIS_TEST_DATA) + "/golden/default/" + name;
}

}  // namespace sylvaxis::testing
