/*
 * Gives the mesh writers a scene they can rewind, from a regular file or a pipe. OpenScene sets
 * copyFd only for a pipe; ReadSceneFirst takes that as its sign to copy while parsing, then puts
 * the copy in file. For a pipe, ReadSceneAgain therefore works only after that first reading.
 */
#include "mesh/scene_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "ending/console_text.h"
#include "ending/write_whole.h"
#include "mesh/output_file.h"

namespace sylvaxis::mesh {

void OpenScene(SceneInput& in, const std::string& path, const std::string& output) {
  in.path = path;
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw SceneError(0, std::strerror(errno));
  struct stat status;
  if (fstat(fd, &status) != 0) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    close(fd);
    throw SceneError(0, std::strerror(error));
  }
  const bool pipe = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
  if (!S_ISREG(status.st_mode) && !pipe) {
    close(fd);
    throw SceneError(
        0, S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file or a pipe");
  }
  in.file = fdopen(fd, "rb");
  if (in.file == nullptr) {
    const int error = errno;
    close(fd);
    throw SceneError(0, std::strerror(error));
  }
  // The stream already owns fd here, so if CreateTemporary throws, CloseScene can still close it.
  if (pipe) in.copyFd = CreateTemporary(BesideOutput(output), in.copy);
}

SceneSummary ReadSceneFirst(SceneInput& in, const RecordHandlers& handlers) {
  if (in.copyFd < 0) return ReadScene(in.file, handlers);
  RecordHandlers copying = handlers;
  copying.bytes = [&](const char* data, size_t size) {
    if (const int error = WriteWhole(in.copyFd, data, size)) {
      throw OutputError(ConsoleEscaped(in.path) +
                        " is a pipe, and the copy of it beside the output cannot be written: " +
                        std::strerror(error));
    }
  };
  const SceneSummary scene = ReadScene(in.file, copying);
  std::fclose(in.file);
  // The copy's offset is at its end here; the seek in ReadSceneAgain brings it back to 0.
  in.file = fdopen(in.copyFd, "rb");
  if (in.file == nullptr) throw std::system_error(errno, std::generic_category());
  // Cleared only once the stream owns the descriptor, so CloseScene closes it exactly once,
  // whether or not fdopen succeeded.
  in.copyFd = -1;
  return scene;
}

SceneSummary ReadSceneAgain(std::FILE* scene, const RecordHandlers& handlers) {
  if (std::fseek(scene, 0, SEEK_SET) != 0) throw std::system_error(errno, std::generic_category());
  return ReadScene(scene, handlers);
}

void CloseScene(SceneInput& in) {
  if (in.file != nullptr) std::fclose(in.file);
  in.file = nullptr;
  if (in.copyFd >= 0) close(in.copyFd);
  in.copyFd = -1;
  RemoveTemporary(in.copy);
}

}  // namespace sylvaxis::mesh
