// sylvaxis_grow: one run of the grower (growth/tree_run.h) with its files
// handed back, and its fault as the program would end with it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "api/api_result.h"
#include "ending/exit_codes.h"
#include "ending/fault.h"
#include "ending/runtime_error.h"
#include "growth/tree_run.h"
#include "platform/picture.h"
#include "preview/palette.h"

namespace sylvaxis::api {
namespace {

constexpr const char* kGrowProgram = "sylvaxis";

// The part files, which every run makes in its folder first.
constexpr const char* kPartFiles[] = {"temp1.$$$", "temp2.$$$"};

// A file descriptor closed when the value goes.
struct HeldFd {
  explicit HeldFd(int opened) : fd(opened) {}
  int fd;
  ~HeldFd() {
    if (fd >= 0) close(fd);
  }
  HeldFd(const HeldFd&) = delete;
  HeldFd& operator=(const HeldFd&) = delete;
};

sylvaxis_status Grow(const sylvaxis_grow_options& o, sylvaxis_result& result) {
  if ((o.parameter_path == nullptr && o.parameter_bytes == nullptr && o.parameter_length != 0) ||
      !KnownOutput(o.output) || o.threads < 0 || o.progress_every < 0) {
    return SYLVAXIS_INVALID_ARGUMENT;
  }
  // In memory the files are made in a folder of the call's own, which goes
  // with them once they are read.
  std::optional<PrivateFolder> own;
  if (OutputOf(o.output) == SYLVAXIS_OUTPUT_MEMORY) own.emplace();
  const std::string folderPath = own                   ? own->path()
                                 : o.folder != nullptr ? std::string(o.folder)
                                                       : std::string(".");
  HeldFd folder{open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot open the folder " + folderPath);
  }
  // The standard output, where `file=` (empty) sends the scene: a file of
  // no name, kept for the result (tmpfile, which WebAssembly has too).
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> held(std::tmpfile(), std::fclose);
  if (held == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot hold the standard output");
  }
  const int standardOutput = fileno(held.get());

  const CallConsole console{&result, o.console, o.user};
  TreeRunRequest request;
  TakeParameterFile(o, request);
  request.folder = folder.fd;
  request.standardOutput = standardOutput;
  request.threads = o.threads;
  request.drawViews = o.draw_views != 0;
  if (o.progress != nullptr) {
    request.progress = [&o](long long done) { return o.progress(o.user, done) == 0; };
    request.progressEvery = o.progress_every;
  }
  request.console = console;
  const TreeRunOutcome outcome = RunTree(request);

  result.exitCode = outcome.fault.code;
  // The closing line of a complete run is the run's own console's.
  if (outcome.fault.code != kExitComplete) ReportFault(outcome.fault, result, console);
  // The files in the order the run makes them: the part files, then the
  // scene; those a fault left unmade are not there.
  for (const char* name : kPartFiles) {
    if (auto bytes = ReadBack(folder.fd, name)) {
      result.names.emplace_back(name);
      result.files.push_back(std::move(*bytes));
    }
  }
  if (outcome.sceneName.empty()) {
    if (lseek(standardOutput, 0, SEEK_SET) == 0) {
      std::vector<uint8_t> scene = ReadAll(standardOutput, "the standard output");
      if (!scene.empty() || outcome.fault.code == kExitComplete) {
        result.names.emplace_back("");
        result.files.push_back(std::move(scene));
      }
    }
  } else if (auto bytes = ReadBack(folder.fd, outcome.sceneName)) {
    result.names.push_back(outcome.sceneName);
    result.files.push_back(std::move(*bytes));
  }
  result.facts["scene"] = outcome.sceneName;
  if (outcome.fault.code == kExitComplete) {
    // The names the scene declares, from the parameters the run read.
    const std::string& name = outcome.treeName;
    result.facts["names"] = {name + "Branches", name + "Leaves", name};
  }
  result.facts["counts"] = {{"branches", outcome.counts.branches},
                            {"leaves", outcome.counts.leaves}};
  if (o.draw_views != 0) {
    const Palette palette8 = Palette8(BuildPalette());
    result.width = kScreenWidth;
    result.height = kScreenHeight;
    result.rgba.resize(static_cast<size_t>(kScreenWidth) * kScreenHeight * 4);
    for (size_t i = 0; i < static_cast<size_t>(kScreenWidth) * kScreenHeight; ++i) {
      const size_t colour = outcome.frame.pixels[i];
      for (size_t k = 0; k < 3; ++k) result.rgba[4 * i + k] = palette8[3 * colour + k];
      result.rgba[4 * i + 3] = 255;
    }
    result.png = FramePng(outcome.frame.pixels);
  }
  FinishResult(result);
  return result.status;
}

}  // namespace
}  // namespace sylvaxis::api

extern "C" {

SYLVAXIS_API void sylvaxis_grow_options_init(sylvaxis_grow_options* options) {
  if (options == nullptr) return;
  *options = sylvaxis_grow_options{};
  options->size = sizeof(sylvaxis_grow_options);
  options->output = SYLVAXIS_OUTPUT_MEMORY;
}

SYLVAXIS_API sylvaxis_status sylvaxis_grow(const sylvaxis_grow_options* options,
                                           sylvaxis_result** result) {
  if (options == nullptr || !SYLVAXIS_OPTIONS_GIVE(sylvaxis_grow_options, options, user)) {
    if (result != nullptr) *result = nullptr;
    return SYLVAXIS_INVALID_ARGUMENT;
  }
  return sylvaxis::api::Guarded(sylvaxis::api::kGrowProgram, result, [&](sylvaxis_result& made) {
    return sylvaxis::api::Grow(*options, made);
  });
}

}  // extern "C"
