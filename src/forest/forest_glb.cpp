#include "forest/forest_glb.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <numbers>

#include "ending/durable_files.h"
#include "ending/write_whole.h"
#include "forest/forest_layout.h"
#include "forest/regular_files.h"

namespace sylvaxis::forest {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr uint32_t kMagic = 0x46546C67;      // "glTF"
constexpr uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr uint32_t kBinChunk = 0x004E4942;   // "BIN"

// A tree's .glb: its JSON, and where its buffer's bytes stand in the file.
struct TreeGlb {
  Json json;
  uint64_t binOffset = 0, binLength = 0;
};

uint32_t Word(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string ReadTreeGlb(const fs::path& path, TreeGlb& glb) {
  const std::string bad = path.string() + ": not a .glb of sylvaxis-mesh";
  const RegularFile file = OpenRegularFile(path);
  if (file.fd < 0) return bad;
  const bool read = [&] {
    unsigned char header[20];
    if (!ReadAt(file.fd, 0, header, sizeof header)) return false;
    if (Word(header) != kMagic || Word(header + 4) != 2 || Word(header + 16) != kJsonChunk) {
      return false;
    }
    const uint64_t total = Word(header + 8), jsonLength = Word(header + 12);
    std::string text(jsonLength, '\0');
    if (!ReadAt(file.fd, sizeof header, text.data(), text.size())) return false;
    glb.json = Json::parse(text, nullptr, false);
    if (glb.json.is_discarded()) return false;
    glb.binOffset = glb.binLength = 0;
    if (20 + jsonLength < total) {
      unsigned char chunk[8];
      if (!ReadAt(file.fd, 20 + jsonLength, chunk, sizeof chunk) || Word(chunk + 4) != kBinChunk) {
        return false;
      }
      glb.binOffset = 28 + jsonLength;
      glb.binLength = Word(chunk);
      if (glb.binOffset + glb.binLength > total || glb.binLength % 4 != 0) return false;
    }
    return true;
  }();
  close(file.fd);
  return read ? "" : bad;
}

void PutWord(std::string& bytes, uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((word >> (8 * i)) & 0xFF);
}

// Writes all of bytes to fd; returns 0 or the errno.
int WriteAll(int fd, const char* bytes, size_t size) {
  return WriteWhole(fd, bytes, size);
}

// Copies length bytes of path from offset to fd, a piece at a time.
std::string CopyBytes(const fs::path& path, uint64_t offset, uint64_t length, int fd) {
  const RegularFile file = OpenRegularFile(path);
  if (file.fd < 0) return path.string() + ": cut short while it was read";
  std::vector<char> piece(1 << 20);
  std::string message;
  while (length > 0 && message.empty()) {
    const auto n = static_cast<size_t>(std::min<uint64_t>(length, piece.size()));
    if (!ReadAt(file.fd, offset, piece.data(), n)) {
      message = path.string() + ": cut short while it was read";
    } else if (const int error = WriteAll(fd, piece.data(), n); error != 0) {
      message = std::strerror(error);
    }
    offset += n;
    length -= n;
  }
  close(file.fd);
  return message;
}

double Units(int64_t thousandths) {
  return static_cast<double>(thousandths) / 1000.0;
}

// An instance's place in glTF's axes: POV-Ray's <x, y, z> is glTF's
// (x, y, -z), so a turn of a degrees about y in POV-Ray's left-handed axes
// is one of -a in glTF's.
struct Place {
  double translation[3], rotation[4], scale;
};

Place PlaceOf(const Instance& instance) {
  const double half = -static_cast<double>(instance.turn) / 10 * std::numbers::pi / 360;
  return {{Units(instance.x), 0.0, -Units(instance.z)},
          {0.0, std::sin(half), 0.0, std::cos(half)},
          Units(instance.scale)};
}

void PutFloat(std::string& bytes, double value) {
  const auto f = static_cast<float>(value);
  uint32_t word;
  std::memcpy(&word, &f, 4);
  PutWord(bytes, word);
}

// Where a tree's own indices start among the forest's.
struct Bases {
  size_t material, view, accessor, texture, image, sampler;
};

void Shift(Json& object, const char* key, size_t base) {
  if (object.contains(key)) object[key] = object[key].get<size_t>() + base;
}

// Every texture a material names ("baseColorTexture": {"index": 0}, and so
// on, wherever it stands in the material), moved to the forest's textures.
void ShiftTextures(Json& json, size_t base) {
  if (!json.is_object()) return;
  for (auto& [key, value] : json.items()) {
    if (key.ends_with("Texture") && value.is_object()) Shift(value, "index", base);
    ShiftTextures(value, base);
  }
}

void ShiftPrimitive(Json& primitive, const Bases& bases) {
  for (auto& [name, index] : primitive["attributes"].items()) {
    index = index.get<size_t>() + bases.accessor;
  }
  Shift(primitive, "indices", bases.accessor);
  Shift(primitive, "material", bases.material);
}

// "_LOD1" for a node named "Oak_3_LOD1" (sylvaxis-mesh --lod), else empty.
std::string LevelSuffix(const std::string& name) {
  const size_t at = name.rfind("_LOD");
  if (at == std::string::npos || at + 4 == name.size()) return "";
  for (size_t i = at + 4; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return "";
  }
  return name.substr(at);
}

// A tree's meshes in the forest: the whole tree, or its levels of detail.
struct TreeLevel {
  std::string suffix;  // "_LOD0"
  int mesh = 0;
};
struct TreeMeshes {
  int whole = -1;  // -1: none
  std::vector<TreeLevel> levels;
  bool empty() const { return whole < 0 && levels.empty(); }
};

// Gives `node` the tree's mesh, or, for a tree in levels, children named
// NAME_LOD0, NAME_LOD1 and so on after `node`'s own name, each using its
// level's mesh: the group of levels engines import from a glTF. `extra` is
// what each node that uses a mesh carries besides (the instancing).
void UseTreeMeshes(Json& nodes, size_t node, const TreeMeshes& tree, const Json& extra) {
  if (tree.whole >= 0) {
    nodes[node]["mesh"] = tree.whole;
    nodes[node].update(extra);
  }
  for (const TreeLevel& level : tree.levels) {
    Json child = {{"name", nodes[node]["name"].get<std::string>() + level.suffix},
                  {"mesh", level.mesh}};
    child.update(extra);
    nodes[node]["children"].push_back(nodes.size());
    nodes.push_back(std::move(child));
  }
}

}  // namespace

bool HasForestGlb(const FoundForest& forest) {
  return !forest.trees.empty() &&
         std::all_of(forest.trees.begin(), forest.trees.end(),
                     [](const GrownTree& tree) { return tree.meshFile.ends_with(".glb"); });
}

std::string WriteForestGlb(const fs::path& folder, const FoundForest& forest,
                           const std::vector<Instance>& instances, bool gpuInstancing) {
  Json model;
  model["asset"] = {{"version", "2.0"}, {"generator", "sylvaxis-forest"}};
  model["scene"] = 0;
  model["scenes"] = Json::array({{{"name", "forest"}, {"nodes", {0}}}});
  Json nodes = Json::array({{{"name", "forest"}, {"children", Json::array()}}});
  Json meshes = Json::array(), materials = Json::array(), views = Json::array(),
       accessors = Json::array(), images = Json::array(), samplers = Json::array(),
       textures = Json::array(), used = Json::array();
  std::vector<TreeMeshes> meshOfTree;
  uint64_t binLength = 0;
  std::vector<TreeGlb> glbs(forest.trees.size());
  for (size_t i = 0; i < forest.trees.size(); ++i) {
    const GrownTree& tree = forest.trees[i];
    std::string message = ReadTreeGlb(folder / tree.meshFile, glbs[i]);
    if (!message.empty()) return message;
    Json& json = glbs[i].json;
    const Bases bases{materials.size(), views.size(),  accessors.size(),
                      textures.size(),  images.size(), samplers.size()};
    for (const std::string& name : json.value("extensionsUsed", std::vector<std::string>{})) {
      if (std::find(used.begin(), used.end(), name) == used.end()) used.push_back(name);
    }
    for (Json material : json.value("materials", Json::array())) {
      ShiftTextures(material, bases.texture);
      materials.push_back(std::move(material));
    }
    for (Json view : json.value("bufferViews", Json::array())) {
      view["buffer"] = 0;
      view["byteOffset"] = view.value("byteOffset", uint64_t{0}) + binLength;
      views.push_back(std::move(view));
    }
    for (Json accessor : json.value("accessors", Json::array())) {
      Shift(accessor, "bufferView", bases.view);
      accessors.push_back(std::move(accessor));
    }
    // One copy of each image a tree's materials use, as its .glb holds it.
    for (Json image : json.value("images", Json::array())) {
      Shift(image, "bufferView", bases.view);
      images.push_back(std::move(image));
    }
    for (const Json& sampler : json.value("samplers", Json::array())) samplers.push_back(sampler);
    for (Json texture : json.value("textures", Json::array())) {
      Shift(texture, "source", bases.image);
      Shift(texture, "sampler", bases.sampler);
      textures.push_back(std::move(texture));
    }
    // The tree's parts, in its nodes' order, as the primitives of one mesh;
    // or, for a tree written in levels of detail, one mesh a level.
    TreeMeshes& own = meshOfTree.emplace_back();
    Json primitives = Json::array();
    for (const Json& node : json.value("nodes", Json::array())) {
      if (!node.contains("mesh")) continue;
      const std::string name = node.value("name", "");
      const std::string level = LevelSuffix(name);
      Json levelPrimitives = Json::array();
      for (Json primitive : json["meshes"][node["mesh"].get<size_t>()]["primitives"]) {
        ShiftPrimitive(primitive, bases);
        (level.empty() ? primitives : levelPrimitives).push_back(std::move(primitive));
      }
      if (level.empty()) continue;
      own.levels.push_back({level, static_cast<int>(meshes.size())});
      meshes.push_back({{"name", name}, {"primitives", std::move(levelPrimitives)}});
    }
    if (!primitives.empty()) {
      own.whole = static_cast<int>(meshes.size());
      meshes.push_back({{"name", tree.params.name}, {"primitives", std::move(primitives)}});
    }
    binLength += glbs[i].binLength;
  }
  // The instancing attributes, behind the trees' buffers: per tree, its
  // instances' translations, rotations and scales.
  std::string instancing;
  if (gpuInstancing) {
    std::vector<std::vector<Place>> places(forest.trees.size());
    for (const Instance& instance : instances) {
      places[static_cast<size_t>(instance.tree - 1)].push_back(PlaceOf(instance));
    }
    for (size_t i = 0; i < places.size(); ++i) {
      if (places[i].empty() || meshOfTree[i].empty()) continue;
      Json attributes;
      for (const auto& [name, width] :
           {std::pair{"TRANSLATION", 3}, std::pair{"ROTATION", 4}, std::pair{"SCALE", 3}}) {
        const uint64_t offset = binLength + instancing.size();
        for (const Place& place : places[i]) {
          for (int k = 0; k < width; ++k) {
            PutFloat(instancing, width == 4       ? place.rotation[k]
                                 : name[0] == 'T' ? place.translation[k]
                                                  : place.scale);
          }
        }
        attributes[name] = accessors.size();
        accessors.push_back({{"bufferView", views.size()},
                             {"componentType", 5126},
                             {"count", places[i].size()},
                             {"type", width == 4 ? "VEC4" : "VEC3"}});
        views.push_back({{"buffer", 0},
                         {"byteOffset", offset},
                         {"byteLength", binLength + instancing.size() - offset}});
      }
      // A tree in levels places each level's node with the same attributes.
      nodes[0]["children"].push_back(nodes.size());
      nodes.push_back({{"name", forest.trees[i].params.name}});
      UseTreeMeshes(nodes, nodes.size() - 1, meshOfTree[i],
                    {{"extensions", {{"EXT_mesh_gpu_instancing", {{"attributes", attributes}}}}}});
    }
    used.push_back("EXT_mesh_gpu_instancing");
  } else {
    std::vector<long> placedOfTree(forest.trees.size());
    for (const Instance& instance : instances) {
      const auto i = static_cast<size_t>(instance.tree - 1);
      const Place place = PlaceOf(instance);
      Json node = {{"name", forest.trees[i].params.name + "#" + std::to_string(++placedOfTree[i])},
                   {"rotation", place.rotation},
                   {"scale", {place.scale, place.scale, place.scale}},
                   {"translation", place.translation}};
      nodes[0]["children"].push_back(nodes.size());
      nodes.push_back(std::move(node));
      UseTreeMeshes(nodes, nodes.size() - 1, meshOfTree[i], Json::object());
    }
  }
  binLength += instancing.size();
  model["nodes"] = std::move(nodes);
  if (!meshes.empty()) model["meshes"] = std::move(meshes);
  if (!materials.empty()) model["materials"] = std::move(materials);
  if (!images.empty()) model["images"] = std::move(images);
  if (!samplers.empty()) model["samplers"] = std::move(samplers);
  if (!textures.empty()) model["textures"] = std::move(textures);
  if (!used.empty()) model["extensionsUsed"] = std::move(used);
  if (binLength > 0) {
    model["buffers"] = Json::array({{{"byteLength", binLength}}});
    model["bufferViews"] = std::move(views);
    model["accessors"] = std::move(accessors);
  }
  std::string json = model.dump();
  json.append((4 - json.size() % 4) % 4, ' ');
  const uint64_t total = 12 + 8 + json.size() + (binLength > 0 ? 8 + binLength : 0);
  const std::string path = (folder / kForestMesh).string();
  if (total > UINT32_MAX) {
    return path + ": the forest's meshes need " + std::to_string(total) +
           " bytes, more than a .glb file holds (4 GiB)";
  }
  std::string head;
  PutWord(head, kMagic);
  PutWord(head, 2);
  PutWord(head, static_cast<uint32_t>(total));
  PutWord(head, static_cast<uint32_t>(json.size()));
  PutWord(head, kJsonChunk);
  head += json;
  if (binLength > 0) {
    PutWord(head, static_cast<uint32_t>(binLength));
    PutWord(head, kBinChunk);
  }

  std::string temporary;
  const int fd = CreateTemporaryBeside(path, temporary);
  if (fd < 0) return "cannot write " + path + ": " + std::strerror(errno);
  std::string message;
  if (const int error = WriteAll(fd, head.data(), head.size()); error != 0) {
    message = std::strerror(error);
  }
  for (size_t i = 0; i < glbs.size() && message.empty(); ++i) {
    message =
        CopyBytes(folder / forest.trees[i].meshFile, glbs[i].binOffset, glbs[i].binLength, fd);
  }
  if (message.empty() && !instancing.empty()) {
    if (const int error = WriteAll(fd, instancing.data(), instancing.size()); error != 0) {
      message = std::strerror(error);
    }
  }
  if (message.empty()) {
    if (const int error = SyncFile(fd); error != 0) message = std::strerror(error);
  }
  if (close(fd) != 0 && message.empty()) message = std::strerror(errno);
  if (message.empty()) {
    if (const int error = RenameDurably(temporary, path); error != 0)
      message = std::strerror(error);
  }
  if (message.empty()) return "";
  unlink(temporary.c_str());
  return "cannot write " + path + ": " + message;
}

}  // namespace sylvaxis::forest
