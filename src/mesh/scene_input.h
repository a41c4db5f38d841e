// The scene file, opened once and read from its start as often as the
// output's format needs (every format needs its counts, and glTF its
// bounds, before its records, so none is written in one reading).
//
// A regular file is read where it is. A pipe or a FIFO can be read only
// once: the first reading, which checks the whole scene, keeps a copy of
// what it reads in a temporary file beside the output (BesideOutput), and
// the later readings read the copy. Anything else (a terminal, a device
// such as /dev/zero, a folder) is refused before it is read.
#pragma once

#include <cstdio>
#include <string>

#include "mesh/scene_reader.h"

namespace sylvaxis::mesh {

struct SceneInput {
  std::string path;           // as named
  std::FILE* file = nullptr;  // the scene, or after the first reading its copy
  std::string copy;           // the copy's name, for a scene from a pipe
  int copyFd = -1;            // the copy, until the first reading has ended
};

// Opens the scene at path (a FIFO waits for its writer, as any reader of one
// does). Throws SceneError(0, ...) when it cannot be opened or is neither a
// regular file nor a pipe, and OutputError when the copy beside output
// cannot be made.
void OpenScene(SceneInput& in, const std::string& path, const std::string& output);

// The first reading; for a pipe it also fills the copy, which the readings
// after it read.
SceneSummary ReadSceneFirst(SceneInput& in, const RecordHandlers& handlers);

// Reads the scene again from its start.
SceneSummary ReadSceneAgain(std::FILE* scene, const RecordHandlers& handlers);

// Closes the scene and removes the copy; never throws.
void CloseScene(SceneInput& in);

}  // namespace sylvaxis::mesh
