#include "mesh/mesh_writers.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "mesh/number_chars.h"

namespace sylvaxis::mesh {

std::string BranchPartName(const SceneSummary& scene) { return scene.name + "Branches"; }

std::string LeafPartName(const SceneSummary& scene) {
  return scene.leafObject.empty() ? scene.name + "Leaves" : scene.leafObject;
}

std::string BarkMaterialName(const SceneSummary& scene) { return scene.name + "Bark"; }

std::string LeafMaterialName(const SceneSummary& scene) {
  return scene.leafObject.empty() ? scene.name + "Leaf" : scene.leafObject;
}

std::string SourceName(const std::string& scenePath) {
  const size_t slash = scenePath.rfind('/');
  return slash == std::string::npos ? scenePath : scenePath.substr(slash + 1);
}

SceneSummary ReadSceneFile(const std::string& path, const RecordHandlers& handlers) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (!file) throw SceneError(0, std::strerror(errno));
  return ReadScene(file.get(), handlers);
}

char* PutNumber(char* at, float v) {
  return WriteShortestFloat(at, at + 16, v).ptr;
}

}  // namespace sylvaxis::mesh
