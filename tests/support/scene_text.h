// Scene text as sylvaxis lays a scene out, for the tests that hand a scene
// to a reader: records in, the whole file out. Every line but the records
// comes from the scene's own layout (scene/scene_layout.h) and the
// program's title and credit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ending/program.h"
#include "scene/scene_layout.h"

namespace sylvaxis::testing {

// The first line of a scene of ours, without its line end.
inline std::string GeneratorLine() {
  std::string line(kGeneratorLineOpening);
  return line.append(kProgramTitle).append(kGeneratorTitleEnd).append(kCredit);
}

// The six lines that end the scene of tree `name`, each ended by `end`.
inline std::string SceneTail(std::string_view name = "Tree1", std::string_view end = "\r\n") {
  std::string text;
  for (const std::string& line : SceneTailLines(name)) text.append(line).append(end);
  return text;
}

// What a scene may differ by besides its records.
struct SceneParts {
  std::string name = "Tree1";
  std::string branchTexture = "pigment { color Brown }";
  std::string leafTexture = "pigment { color Green }";
  std::string end = "\r\n";  // every line's end
};

// The scene file of these branch and leaf records, one line each.
inline std::string SceneText(const std::vector<std::string>& branches,
                             const std::vector<std::string>& leaves, const SceneParts& parts = {}) {
  const std::string& end = parts.end;
  std::string text = GeneratorLine() + end;
  const auto part = [&](std::string_view declared, const std::vector<std::string>& records,
                        const std::string& texture) {
    text.append(DeclarationLine(parts.name, declared)).append(end);
    text.append(kUnionOpening).append(end);
    for (const std::string& record : records) text.append(record).append(end);
    text.append(texture).append(end);
    text.append(kUnionClosing).append(end);
  };
  part(kBranchesDeclared, branches, parts.branchTexture);
  part(kLeavesDeclared, leaves, parts.leafTexture);
  return text + SceneTail(parts.name, end);
}

}  // namespace sylvaxis::testing
