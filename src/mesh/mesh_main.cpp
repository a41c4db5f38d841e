// sylvaxis-mesh SCENE OUT: the program over RunMesh (mesh_run.h). Its lines
// go to the standard error as the run gives them, --help and --version to
// the standard output, and it ends with the run's exit code. Ctrl-C at any
// moment ends it as it ends sylvaxis, once every temporary file is removed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ending/durable_files.h"
#include "mesh/mesh_run.h"
#include "mesh/output_file.h"
#include "platform/cpus.h"

int main(int argc, char** argv) {
  using namespace sylvaxis::mesh;
  InstallStopHandlers();
  MeshRunRequest request;
  request.words.assign(argv + 1, argv + argc);
  request.threads = sylvaxis::ThreadsAsked(std::getenv(sylvaxis::kThreadsVariable));
  const char* sync = std::getenv(sylvaxis::kSyncVariable);
  request.syncLeftToCaller = sync != nullptr && std::string_view(sync) == sylvaxis::kSyncByCaller;
  request.console = [](std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  };
  const MeshRunOutcome outcome = RunMesh(request);
  std::fputs(outcome.standardOutput.c_str(), stdout);
  for (const std::string& line : sylvaxis::MessageLinesOf(outcome.fault)) request.console(line);
  return outcome.fault.code;
}
