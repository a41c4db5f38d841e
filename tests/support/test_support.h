// Small helpers shared by the tests: a scratch directory to run in, whole
// files as strings, and the program run from outside.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

struct ProgramRun {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error, the console
};

// Runs the built program in the current directory with the given arguments
// (already quoted for the shell), no preview and no key presses waiting.
inline ProgramRun RunProgram(const std::string& arguments, const std::string& environment = "") {
  // The captured streams live outside the current directory, which the
  // caller inspects for the files the run left.
  static int serial = 0;
  const std::string stem = "/tmp/sylvaxis-run-" + std::to_string(getpid()) + "-" +
                           std::to_string(serial++);
  ProgramRun run;
  std::string command = "env SYLVAXIS_PREVIEW=none " + environment + " " SYLVAXIS_EXE " " +
                        arguments + " </dev/null >" + stem + ".out 2>" + stem + ".err";
  int status = std::system(command.c_str());
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
