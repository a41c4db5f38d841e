#include "forest/forest_trees.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "ending/console_text.h"
#include "forest/forest_layout.h"
#include "forest/forest_options.h"
#include "forest/regular_files.h"
#include "mesh/glb_container.h"
#include "mesh/mesh_formats.h"
#include "numbers/extended.h"
#include "params/number_text.h"
#include "params/parameter_file.h"
#include "platform/cpus.h"
#include "platform/threads.h"
#include "scene/records.h"
#include "scene/scene_layout.h"
#include "scene/scene_reader.h"

namespace sylvaxis::forest {

namespace {

namespace fs = std::filesystem;
namespace glb = mesh::glb;

// The whole file in one read (a scene file may be large).
bool ReadBytes(const fs::path& path, std::string& bytes) {
  return ReadRegularFile(path, bytes);
}

std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A bound kept as its text, compared by its value.
struct Bound {
  std::string_view text;
  double value = 0;
};

// Thousandths of a unit of a scene number, held within the ground's range.
int64_t ThousandthsOf(std::string_view text) {
  Extended value = Abs(RealFromText(text));
  const Extended limit = ExtendedFromInt(2 * kMaxAreaLength);
  if (value > limit) value = limit;
  return RoundToInt(value * ExtendedFromInt(1000));
}

struct BoxBuilder {
  Bound low[3];
  Bound high[3];
  Bound crown;  // the largest |x| or |z|
  bool empty = true;

  // The point of the three numbers `texts` whose values the reader read.
  void Add(const std::string_view* texts, const double* values) {
    for (int axis = 0; axis < 3; ++axis) {
      const std::string_view text = texts[axis];
      const double value = values[axis];
      if (empty || value < low[axis].value) low[axis] = {text, value};
      if (empty || value > high[axis].value) high[axis] = {text, value};
      if (axis != 1) {
        const double distance = value < 0 ? -value : value;
        if (empty || distance > crown.value) crown = {text, distance};
      }
    }
    empty = false;
  }
};

// The box of the records' points, each record read by the scene's reader;
// false on a record it refuses.
bool AddRecords(const std::vector<std::string_view>& lines, size_t firstBranch,
                const SceneExtent& extent, BoxBuilder& box) {
  try {
    for (long long i = 0; i < extent.branches; ++i) {
      const size_t line = firstBranch + static_cast<size_t>(i);
      scene::RecordNumbers numbers;
      const scene::ConeRecord cone =
          scene::ParseCone(lines[line], static_cast<long long>(line + 1), &numbers);
      box.Add(numbers.text + scene::kConeBaseNumber, cone.base);
      box.Add(numbers.text + scene::kConeCapNumber, cone.cap);
    }
    const size_t firstLeaf = firstBranch + static_cast<size_t>(extent.branches) + 4;
    for (long long i = 0; i < extent.leaves; ++i) {
      const size_t line = firstLeaf + static_cast<size_t>(i);
      scene::RecordNumbers numbers;
      const scene::LeafRecord leaf =
          scene::ParseLeaf(lines[line], static_cast<long long>(line + 1), &numbers);
      box.Add(numbers.text + numbers.count - 3, leaf.translate);
    }
  } catch (const scene::SceneError&) {
    return false;
  }
  return true;
}

bool SummariseLines(const std::vector<std::string_view>& lines, SceneExtent& extent) {
  extent = SceneExtent{};
  // A comment line, two part files of four lines besides their records, and
  // the six tail lines.
  if (lines.size() < 15) return false;
  constexpr size_t kFirstBranch = 3;
  size_t line = kFirstBranch;
  // A branch record is one line of one length: one cut short is damage.
  while (line < lines.size() && lines[line].size() == kBranchRecordLength &&
         scene::IsBranchRecord(lines[line])) {
    ++line;
  }
  extent.branches = static_cast<long long>(line - kFirstBranch);
  extent.leaves = static_cast<long long>(lines.size()) - 15 - extent.branches;
  if (extent.leaves < 0) return false;
  BoxBuilder box;
  if (!AddRecords(lines, kFirstBranch, extent, box)) return false;
  if (box.empty) return true;
  for (int axis = 0; axis < 3; ++axis) {
    extent.low[axis] = box.low[axis].text;
    extent.high[axis] = box.high[axis].text;
  }
  extent.crownRadius = ThousandthsOf(box.crown.text);
  extent.top = box.high[1].value > 0 ? ThousandthsOf(box.high[1].text) : 0;
  return true;
}

}  // namespace

bool SceneOfTree(const std::string& bytes, const std::string& name, SceneExtent& summary) {
  const std::vector<std::string_view> lines = SplitLines(bytes);
  if (!SummariseLines(lines, summary)) return false;
  // Each line besides the records and the texture lines, where it stands:
  // the part headers after the generator line and after the branches'
  // texture line, the closing brace after each texture line, the tail after
  // the leaves'.
  const size_t branchTexture = 3 + static_cast<size_t>(summary.branches);
  const size_t leafTexture = branchTexture + 4 + static_cast<size_t>(summary.leaves);
  const auto is = [&](size_t line, std::string_view text) {
    return line < lines.size() && lines[line] == text;
  };
  if (!is(1, DeclarationLine(name, kBranchesDeclared)) || !is(2, kUnionOpening) ||
      !is(branchTexture + 1, kUnionClosing) ||
      !is(branchTexture + 2, DeclarationLine(name, kLeavesDeclared)) ||
      !is(branchTexture + 3, kUnionOpening) || !is(leafTexture + 1, kUnionClosing)) {
    return false;
  }
  size_t line = leafTexture + 2;
  for (const std::string& text : SceneTailLines(name)) {
    if (!is(line++, text)) return false;
  }
  return bytes.ends_with("\r\n");
}

bool SceneFileOfTree(const fs::path& path, const std::string& name) {
  std::string bytes;
  SceneExtent summary;
  return ReadBytes(path, bytes) && SceneOfTree(bytes, name, summary);
}

namespace {

// A .glb as a glTF reader takes it: "glTF", version 2 and the file's length;
// chunks of 4-byte aligned lengths that end exactly at the end; the first a
// JSON document of glTF 2.0; and, when it has a buffer, a binary chunk that
// holds the buffer's bytes. Its asset's extras hold the options sylvaxis-mesh
// was given, exactly `options` (none when it was given none).
bool GlbComplete(const fs::path& path, const std::vector<std::string>& options) {
  const RegularFile file = OpenRegularFile(path);
  if (file.fd < 0) return false;
  const uint64_t size = file.size;
  std::string document;
  uint64_t binary = 0;
  bool hasBinary = false;
  const bool whole = [&] {
    unsigned char header[glb::kHeaderSize];
    if (size < glb::kHeaderSize + glb::kChunkHeaderSize ||
        !ReadAt(file.fd, 0, header, sizeof header)) {
      return false;
    }
    const glb::GlbHeader head = glb::ReadGlbHeader(header);
    if (!head.valid || head.length != size) return false;
    for (uint64_t at = glb::kHeaderSize; at < size;) {
      unsigned char bytes[glb::kChunkHeaderSize];
      if (size - at < sizeof bytes || !ReadAt(file.fd, at, bytes, sizeof bytes)) return false;
      const glb::GlbChunk chunk = glb::ReadGlbChunk(bytes);
      const uint32_t length = chunk.length;
      if (!chunk.aligned() || length > size - at - sizeof bytes) return false;
      if (at == glb::kHeaderSize) {
        if (chunk.type != glb::kJsonChunk) return false;
        document.resize(length);
        if (!ReadAt(file.fd, at + sizeof bytes, document.data(), length)) return false;
      } else if (at == glb::GlbLength(document.size(), 0) && chunk.type == glb::kBinChunk) {
        binary = length;
        hasBinary = true;
      }
      at += sizeof bytes + length;
    }
    return true;
  }();
  close(file.fd);
  if (!whole) return false;
  const nlohmann::json json = nlohmann::json::parse(document, nullptr, false);
  if (!json.is_object() || !json.contains("asset") || !json["asset"].is_object() ||
      json["asset"].value("version", "") != "2.0") {
    return false;
  }
  const nlohmann::json& asset = json["asset"];
  const nlohmann::json given =
      asset.contains("extras") && asset["extras"].is_object() && asset["extras"].contains("options")
          ? asset["extras"]["options"]
          : nlohmann::json::array();
  // An option that is not UTF-8 stands there as Latin-1's characters.
  nlohmann::json asked = nlohmann::json::array();
  for (const std::string& word : options) asked.push_back(Utf8OrLatin1(word));
  if (given != asked) return false;
  if (!json.contains("buffers") || !json["buffers"].is_array() || json["buffers"].empty()) {
    return true;
  }
  const nlohmann::json& buffer = json["buffers"][0];
  return hasBinary && buffer.is_object() && buffer.contains("byteLength") &&
         buffer["byteLength"].is_number_unsigned() &&
         buffer["byteLength"].get<uint64_t>() <= binary;
}

// The first `count` lines of a regular file (each without its LF, read
// from at most its first 64 KiB) and its last `tail` bytes; false when no
// regular file stands there, or it has fewer lines.
bool ReadHeadAndTail(const fs::path& path, size_t count, uint64_t tail,
                     std::vector<std::string>& lines, std::string& end) {
  const RegularFile file = OpenRegularFile(path);
  if (file.fd < 0) return false;
  std::string head(static_cast<size_t>(std::min<uint64_t>(file.size, 64 * 1024)), '\0');
  const uint64_t from = file.size > tail ? file.size - tail : 0;
  end.assign(static_cast<size_t>(file.size - from), '\0');
  const bool read =
      ReadAt(file.fd, 0, head.data(), head.size()) && ReadAt(file.fd, from, end.data(), end.size());
  close(file.fd);
  if (!read) return false;
  lines.clear();
  for (size_t start = 0; lines.size() < count && start < head.size();) {
    const size_t cut = head.find('\n', start);
    lines.push_back(head.substr(start, cut == std::string::npos ? cut : cut - start));
    start = cut == std::string::npos ? head.size() : cut + 1;
  }
  return lines.size() == count;
}

// A mesh2 include of sylvaxis-mesh: its header, and its closing line last.
bool Mesh2Complete(const fs::path& path) {
  const std::string last = "\r\n" + std::string(kSceneClosingLine) + "\r\n";
  std::vector<std::string> lines;
  std::string tail;
  if (!ReadHeadAndTail(path, 1, last.size(), lines, tail)) return false;
  const std::string& header = lines[0];
  return header.starts_with("// ") && header.find(" as mesh2, from ") != std::string::npos &&
         header.find(" by sylvaxis-mesh: ") != std::string::npos && tail == last;
}

// An .obj: sylvaxis-mesh's header and its material library, the .mtl beside
// it, and a face as the last line, ended.
bool ObjComplete(const fs::path& path) {
  std::vector<std::string> lines;
  std::string tail;
  if (!ReadHeadAndTail(path, 2, 256, lines, tail)) return false;
  const std::string& header = lines[0];
  const std::string& library = lines[1];
  fs::path mtl = path;
  mtl.replace_extension(".mtl");
  std::error_code error;
  if (!header.starts_with("# ") || header.find(", by sylvaxis-mesh: ") == std::string::npos ||
      library != "mtllib " + mtl.filename().string() || !fs::is_regular_file(mtl, error)) {
    return false;
  }
  if (!tail.ends_with("\n")) return false;
  const size_t lastStart = tail.rfind('\n', tail.size() - 2);
  return lastStart != std::string::npos && tail.compare(lastStart + 1, 2, "f ") == 0;
}

}  // namespace

bool MeshFileComplete(const fs::path& path, const std::string& format,
                      const std::vector<std::string>& options) {
  if (format == "glb") return GlbComplete(path, options);
  if (format == "obj") return ObjComplete(path);
  if (format == "inc") return Mesh2Complete(path);
  return false;
}

bool ReadCompleteTree(const fs::path& out, const TreeDefinition& definition, long k,
                      const std::string& meshFormat, const std::vector<std::string>& meshOptions,
                      SceneExtent& summary) {
  std::string bytes;
  if (!ReadBytes(out / TreeParameterFile(definition, k), bytes) ||
      bytes != TreeParameterBytes(definition, k)) {
    return false;
  }
  if (!meshFormat.empty() &&
      !MeshFileComplete(out / TreeMeshFile(definition, k, meshFormat), meshFormat, meshOptions)) {
    return false;
  }
  return ReadBytes(out / TreeSceneFile(definition, k), bytes) &&
         SceneOfTree(bytes, TreeName(definition, k), summary);
}

bool TreeComplete(const fs::path& out, const TreeDefinition& definition, long k,
                  const std::string& meshFormat, const std::vector<std::string>& meshOptions) {
  SceneExtent summary;
  return ReadCompleteTree(out, definition, k, meshFormat, meshOptions, summary);
}

namespace {

// Runs `read` for trees 1 to `count` on as many threads as there are CPUs
// (fewer when the system gives fewer), each taking the next tree: reading
// large scene files is bound by the disk and the parse, not by one tree.
void ForEachTree(long count, const std::function<void(long)>& read) {
  std::atomic<long> next{1};
  auto reader = [&] {
    SetArithmeticMode();
    for (long k = next++; k <= count; k = next++) read(k);
  };
  RunTogether(static_cast<int>(std::min<long>(UsableCpus(), count)), reader);
}

}  // namespace

std::vector<TreeState> TreeStates(const fs::path& out, const TreeDefinition& definition, long count,
                                  const std::string& meshFormat,
                                  const std::vector<std::string>& meshOptions) {
  std::vector<TreeState> states(static_cast<size_t>(count), TreeState::kIncomplete);
  ForEachTree(count, [&](long k) {
    TreeState& state = states[static_cast<size_t>(k - 1)];
    if (!TreeComplete(out, definition, k, "", {})) return;
    state = meshFormat.empty() || MeshFileComplete(out / TreeMeshFile(definition, k, meshFormat),
                                                   meshFormat, meshOptions)
                ? TreeState::kComplete
                : TreeState::kMeshMissing;
  });
  return states;
}

namespace {

// A tree's file repeats the lines of the forest's parameter file, whose
// warnings were given once, when the forest read it.
TreeParameters ReadParameters(const fs::path& path) {
  TreeParameters params;
  Console unused;  // no warnings are given
  ReadParameterFile(unused, params, path.string(), nullptr, false);
  return params;
}

}  // namespace

std::string NumberList(const std::vector<long>& numbers) {
  std::vector<std::pair<long, long>> runs;
  for (const long k : numbers) {
    if (!runs.empty() && runs.back().second + 1 == k) {
      runs.back().second = k;
    } else {
      runs.emplace_back(k, k);
    }
  }
  constexpr size_t kShown = 20;
  const size_t shown = std::min(runs.size(), kShown);
  std::string list;
  long left = static_cast<long>(numbers.size());
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) list += i + 1 == runs.size() ? " and " : ", ";
    const auto [first, last] = runs[i];
    list += std::to_string(first);
    if (last > first) list += (last == first + 1 ? ", " : " to ") + std::to_string(last);
    left -= last - first + 1;
  }
  if (left > 0) list += " and " + std::to_string(left) + " more";
  return list;
}

namespace {

// Every planned tree read by the test of a complete tree, on every CPU; each
// lands in its own place, so the forest is the same whatever the order the
// trees are read in. `complete[i]` tells whether tree i + 1 passed.
std::vector<GrownTree> SummariseTrees(const fs::path& folder, const PlannedForest& planned,
                                      std::vector<char>& complete) {
  std::vector<GrownTree> trees(static_cast<size_t>(planned.count));
  complete.assign(trees.size(), 0);
  ForEachTree(planned.count, [&](long k) {
    GrownTree& tree = trees[static_cast<size_t>(k - 1)];
    tree.k = k;
    tree.sceneFile = TreeSceneFile(planned.definition, k);
    tree.parameterFile = TreeParameterFile(planned.definition, k);
    complete[static_cast<size_t>(k - 1)] = ReadCompleteTree(
        folder, planned.definition, k, planned.meshFormat, planned.meshOptions, tree.scene);
  });
  return trees;
}

// A complete tree's parameters and, in any format a forest converts to, its
// mesh (a .glb made with the planned options). The reader of parameter files
// ends the run on a file it refuses: it runs here, on the main thread.
void ReadTreeFiles(const fs::path& folder, const PlannedForest& planned, GrownTree& tree) {
  const TreeDefinition& definition = planned.definition;
  tree.params = ReadParameters(folder / tree.parameterFile);
  for (const mesh::MeshFormat& row : mesh::kMeshFormats) {
    if (!row.forForest) continue;
    const std::string format(row.extension);
    const std::string mesh = TreeMeshFile(definition, tree.k, format);
    if (MeshFileComplete(folder / mesh, format, planned.meshOptions)) tree.meshFile = mesh;
  }
}

std::string MissingTreesMessage(const fs::path& folder, const FoundForest& forest) {
  const std::vector<long>& missing = forest.missing;
  return std::string(missing.size() == 1 ? "tree " : "trees ") + NumberList(missing) + " of " +
         std::to_string(forest.count) + " in " + folder.string() +
         (missing.size() == 1 ? " is" : " are") + " missing or incomplete";
}

}  // namespace

Refusal ReadForest(const fs::path& folder, const PlannedForest& planned, FoundForest& forest) {
  forest = FoundForest{};
  std::error_code error;
  if (!fs::is_directory(folder, error)) return Refused("there is no folder " + folder.string());
  forest.definition = planned.definition;
  forest.count = planned.count;
  std::vector<char> complete;
  forest.trees = SummariseTrees(folder, planned, complete);
  for (size_t i = 0; i < forest.trees.size(); ++i) {
    GrownTree& tree = forest.trees[i];
    if (complete[i]) {
      ReadTreeFiles(folder, planned, tree);
    } else {
      forest.missing.push_back(tree.k);
    }
  }
  if (forest.missing.empty()) return std::nullopt;
  return Refused(MissingTreesMessage(folder, forest));
}

}  // namespace sylvaxis::forest
