// One run of sylvaxis-mesh as a function: its command line's words in, its
// end out as a value. The program (mesh_main.cpp) and the library
// (src/api) both run it; it never ends the process, never touches the
// signals (the program installs the Ctrl-C clean-up itself) and writes
// nothing to the console but through `console`.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ending/fault.h"

namespace sylvaxis::mesh {

struct MeshRunRequest {
  // The command line after the program's name, as sylvaxis-mesh takes it:
  // options, then SCENE and OUT (after "--" where they may look like options).
  std::vector<std::string> words;
  // Where OUT (and the files beside it) are written when OUT's name is
  // relative, and a piped scene's copy kept: "" for the current folder. The
  // messages and the files list name them as OUT names them.
  std::string folder;
  // The name SCENE's messages and the mesh's "source" give it, where it
  // differs from SCENE's path (a scene handed over as bytes): "" for SCENE.
  std::string sceneName;
  // The threads that make the mesh: 0 for the program's default (the
  // program's main reads SYLVAXIS_THREADS into it).
  int threads = 0;
  // Whether the finished files' sync, and their folders', is left to the
  // caller, which syncs the files of many runs together (the program's main
  // reads SYLVAXIS_SYNC=caller into it, ending/durable_files.h).
  bool syncLeftToCaller = false;
  // Each console line, without its "\n", prefix included.
  std::function<void(std::string_view)> console;
  // Called after each stage (the options read, the scene checked, the mesh
  // written) with the stages done; returning false stops the run, which
  // then removes what it was writing as a Ctrl-C does.
  std::function<bool(long long)> progress;
};

struct MeshRunOutcome {
  // What ended the run, as every run of the system gives it: code 0 for a
  // complete one, a message fault whose one line ("sylvaxis-mesh: ...") the
  // caller says on its console for a refused one, the break for one that
  // `progress` stopped.
  Fault fault;
  std::string standardOutput;  // --help's or --version's text
  // The files made, in the order they were committed: as OUT names them,
  // and where they were written (under `folder`).
  std::vector<std::string> names, paths;
};

MeshRunOutcome RunMesh(const MeshRunRequest& request);

}  // namespace sylvaxis::mesh
