// sylvaxis_mesh: one run of sylvaxis-mesh (mesh/mesh_run.h) with its files
// handed back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "api/api_result.h"
#include "ending/exit_codes.h"
#include "ending/write_whole.h"
#include "mesh/mesh_run.h"

namespace sylvaxis::api {
namespace {

constexpr const char* kMeshProgram = "sylvaxis-mesh";

// The name a scene given as bytes has where none is given: the scene
// sylvaxis writes by default.
constexpr const char* kSceneBytesName = "treedefl.inc";

void WriteFile(const std::string& path, const void* bytes, size_t length) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + path);
  const int error = WriteWhole(fd, static_cast<const char*>(bytes), length);
  close(fd);
  if (error != 0) throw std::system_error(error, std::generic_category(), "cannot write " + path);
}

sylvaxis_status Mesh(const sylvaxis_mesh_options& o, sylvaxis_result& result) {
  const bool bytesGiven = o.scene_path == nullptr && o.scene_bytes != nullptr;
  if ((o.scene_path == nullptr && !bytesGiven) || o.output_name == nullptr ||
      *o.output_name == '\0' || o.argument_count < 0 ||
      (o.argument_count > 0 && o.arguments == nullptr) || !KnownOutput(o.output)) {
    return SYLVAXIS_INVALID_ARGUMENT;
  }
  const std::string outputName = o.output_name;
  // In memory the files are named, never placed in folders.
  if (OutputOf(o.output) == SYLVAXIS_OUTPUT_MEMORY && outputName.find('/') != std::string::npos) {
    return SYLVAXIS_INVALID_ARGUMENT;
  }
  mesh::MeshRunRequest request;
  for (int i = 0; i < o.argument_count; ++i) {
    if (o.arguments[i] == nullptr) return SYLVAXIS_INVALID_ARGUMENT;
    request.words.emplace_back(o.arguments[i]);
  }
  const char* sceneName =
      SYLVAXIS_OPTIONS_GIVE(sylvaxis_mesh_options, &o, scene_name) && o.scene_name != nullptr
          ? o.scene_name
          : nullptr;

  // The files in memory, and a scene given as bytes, live in a folder of
  // the call's own; the scene apart from the outputs, so that no output's
  // name can be the scene's.
  std::optional<PrivateFolder> own;
  if (OutputOf(o.output) == SYLVAXIS_OUTPUT_MEMORY || bytesGiven) own.emplace();
  std::string scene = bytesGiven ? "" : o.scene_path;
  if (bytesGiven) {
    const std::string folder = own->path() + "/scene";
    if (mkdir(folder.c_str(), 0700) != 0) {
      throw std::system_error(errno, std::generic_category(), "cannot make " + folder);
    }
    scene = folder + "/scene.inc";
    WriteFile(scene, o.scene_bytes, o.scene_length);
    request.sceneName = sceneName != nullptr ? sceneName : kSceneBytesName;
  } else if (sceneName != nullptr) {
    request.sceneName = sceneName;
  }
  request.words.emplace_back("--");
  request.words.push_back(scene);
  request.words.push_back(outputName);
  if (OutputOf(o.output) == SYLVAXIS_OUTPUT_MEMORY) {
    request.folder = own->path();
  } else if (o.folder != nullptr) {
    request.folder = o.folder;
  }
  request.threads = o.threads > 0 ? o.threads : 0;
  const CallConsole console{&result, o.console, o.user};
  request.console = console;
  if (o.progress != nullptr) {
    request.progress = [&o](long long done) { return o.progress(o.user, done) == 0; };
  }
  const mesh::MeshRunOutcome outcome = mesh::RunMesh(request);
  // --help and --version are the program's, not a conversion.
  if (!outcome.standardOutput.empty()) return SYLVAXIS_INVALID_ARGUMENT;
  result.exitCode = outcome.fault.code;
  if (outcome.fault.code != kExitComplete) ReportFault(outcome.fault, result, console);
  for (size_t i = 0; i < outcome.paths.size(); ++i) {
    result.names.push_back(outcome.names[i]);
    result.files.push_back(ReadBack(outcome.paths[i]));
  }
  FinishResult(result);
  return result.status;
}

}  // namespace
}  // namespace sylvaxis::api

extern "C" {

SYLVAXIS_API void sylvaxis_mesh_options_init(sylvaxis_mesh_options* options) {
  if (options == nullptr) return;
  *options = sylvaxis_mesh_options{};
  options->size = sizeof(sylvaxis_mesh_options);
  options->output = SYLVAXIS_OUTPUT_MEMORY;
}

SYLVAXIS_API sylvaxis_status sylvaxis_mesh(const sylvaxis_mesh_options* options,
                                           sylvaxis_result** result) {
  // Options of a header before this one stop at `user`.
  if (options == nullptr || !SYLVAXIS_OPTIONS_GIVE(sylvaxis_mesh_options, options, user)) {
    if (result != nullptr) *result = nullptr;
    return SYLVAXIS_INVALID_ARGUMENT;
  }
  return sylvaxis::api::Guarded(sylvaxis::api::kMeshProgram, result, [&](sylvaxis_result& made) {
    return sylvaxis::api::Mesh(*options, made);
  });
}

}  // extern "C"
