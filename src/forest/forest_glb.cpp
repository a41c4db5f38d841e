#include "forest/forest_glb.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>

#include "ending/durable_files.h"
#include "ending/write_whole.h"
#include "forest/forest_layout.h"
#include "forest/regular_files.h"
#include "mesh/glb_container.h"

namespace sylvaxis::forest {

namespace {

namespace fs = std::filesystem;
namespace glb = mesh::glb;
using Json = nlohmann::ordered_json;

// A tree's .glb: its JSON, and where its buffer's bytes stand in the file.
struct TreeGlb {
  Json json;
  uint64_t binOffset = 0, binLength = 0;
};

Refusal ReadTreeGlb(const fs::path& path, TreeGlb& tree) {
  const std::string bad = path.string() + ": not a .glb of sylvaxis-mesh";
  const RegularFile file = OpenRegularFile(path);
  if (file.fd < 0) return Refused(bad);
  const bool read = [&] {
    unsigned char header[glb::kHeaderSize + glb::kChunkHeaderSize];
    if (!ReadAt(file.fd, 0, header, sizeof header)) return false;
    const glb::GlbHeader head = glb::ReadGlbHeader(header);
    const glb::GlbChunk document = glb::ReadGlbChunk(header + glb::kHeaderSize);
    if (!head.valid || document.type != glb::kJsonChunk) return false;
    const uint64_t total = head.length, jsonLength = document.length;
    std::string text(jsonLength, '\0');
    if (!ReadAt(file.fd, sizeof header, text.data(), text.size())) return false;
    tree.json = Json::parse(text, nullptr, false);
    if (tree.json.is_discarded()) return false;
    tree.binOffset = tree.binLength = 0;
    if (sizeof header + jsonLength < total) {
      unsigned char at[glb::kChunkHeaderSize];
      if (!ReadAt(file.fd, sizeof header + jsonLength, at, sizeof at)) return false;
      const glb::GlbChunk chunk = glb::ReadGlbChunk(at);
      if (chunk.type != glb::kBinChunk) return false;
      tree.binOffset = sizeof header + jsonLength + glb::kChunkHeaderSize;
      tree.binLength = chunk.length;
      if (tree.binOffset + tree.binLength > total || !chunk.aligned()) return false;
    }
    return true;
  }();
  close(file.fd);
  if (!read) return Refused(bad);
  return std::nullopt;
}

// Writes all of bytes to fd.
Refusal WriteAll(int fd, const char* bytes, size_t size) {
  if (const int error = WriteWhole(fd, bytes, size); error != 0) return SystemFault(error);
  return std::nullopt;
}

// Copies length bytes of path from offset to fd, a piece at a time.
Refusal CopyBytes(const fs::path& path, uint64_t offset, uint64_t length, int fd) {
  const RegularFile file = OpenRegularFile(path);
  if (file.fd < 0) return Refused(path.string() + ": cut short while it was read");
  std::vector<char> piece(1 << 20);
  Refusal fault;
  while (length > 0 && !fault) {
    const auto n = static_cast<size_t>(std::min<uint64_t>(length, piece.size()));
    if (!ReadAt(file.fd, offset, piece.data(), n)) {
      fault = Refused(path.string() + ": cut short while it was read");
    } else {
      fault = WriteAll(fd, piece.data(), n);
    }
    offset += n;
    length -= n;
  }
  close(file.fd);
  return fault;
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
  // The turn is in tenths of a degree and a quaternion takes half the angle, hence / 10 and then
  // pi / 360. A turn of 900 is 90 degrees: half is -pi/4, and the rotation (x, y, z, w) is about
  // (0, -0.707, 0, 0.707).
  const double half = -static_cast<double>(instance.turn) / 10 * std::numbers::pi / 360;
  return {{Units(instance.x), 0.0, -Units(instance.z)},
          {0.0, std::sin(half), 0.0, std::cos(half)},
          Units(instance.scale)};
}

void PutFloat(std::string& bytes, double value) {
  const auto f = static_cast<float>(value);
  uint32_t word;
  std::memcpy(&word, &f, 4);
  glb::PutWord(bytes, word);
}

// Where a tree's own indices go among the forest's: each kind's index in
// the tree, to its index in the forest (-1: a view left out, its image's
// bytes already in the forest).
struct Bases {
  size_t accessor = 0;
  std::vector<long> views, images, samplers, textures, materials;
};

size_t Mapped(const std::vector<long>& map, const Json& index) {
  return static_cast<size_t>(map.at(index.get<size_t>()));
}

void Remap(Json& object, const char* key, const std::vector<long>& map) {
  if (object.contains(key)) object[key] = Mapped(map, object[key]);
}

// Every texture a material names ("baseColorTexture": {"index": 0}, and so
// on, wherever it stands in the material), moved to the forest's textures.
void RemapTextures(Json& json, const std::vector<long>& textures) {
  if (!json.is_object()) return;
  for (auto& [key, value] : json.items()) {
    if (key.ends_with("Texture") && value.is_object()) Remap(value, "index", textures);
    RemapTextures(value, textures);
  }
}

void ShiftPrimitive(Json& primitive, const Bases& bases) {
  for (auto& [name, index] : primitive["attributes"].items()) {
    index = index.get<size_t>() + bases.accessor;
  }
  if (primitive.contains("indices")) {
    primitive["indices"] = primitive["indices"].get<size_t>() + bases.accessor;
  }
  Remap(primitive, "material", bases.materials);
}

// The name of a material, texture or image that trees share: the forest's
// file's name in place of a tree's (OakBark for Oak_1Bark, tree k being
// named Oak_k).
void ShareName(Json& item, const std::string& forest) {
  if (!item.contains("name") || !item["name"].is_string()) return;
  const std::string name = item["name"].get<std::string>();
  const std::string head = forest + "_";
  if (!name.starts_with(head)) return;
  size_t end = head.size();
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
  if (end > head.size()) item["name"] = forest + name.substr(end);
}

// One of the forest's lists (materials, textures, samplers) and, with
// shared materials, each item's text but for its name, to its index.
struct Interned {
  Json list = Json::array();
  std::map<std::string, long> index;
};

// Adds `item` to the list and returns its index; with `share`, an item
// equal to one already there but for its name is not added again, and that
// one's index is returned, the one there named as shared.
long Intern(Interned& in, Json item, bool share, const std::string& forest) {
  const auto at = static_cast<long>(in.list.size());
  if (share) {
    Json bare = item;
    bare.erase("name");
    const auto [found, added] = in.index.emplace(bare.dump(), at);
    if (!added) {
      ShareName(in.list[static_cast<size_t>(found->second)], forest);
      return found->second;
    }
  }
  in.list.push_back(std::move(item));
  return at;
}

// "_LOD1" for a node named "Oak_3_LOD1" (sylvaxis-mesh --lod), else empty.
std::string LevelSuffix(const std::string& name) {
  // The last "_LOD" counts, so a tree whose own name contains one still yields its level.
  // "Oak_LOD" and "Oak_LOD1x" give an empty text and are taken as parts of the whole tree.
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
// Both can be filled for one tree: nodes without a level suffix are gathered in `whole`, and each
// node with one adds a level.
struct TreeMeshes {
  int whole = -1;  // -1: none
  std::vector<TreeLevel> levels;
  bool empty() const { return whole < 0 && levels.empty(); }
};

// The screen coverage from which each lower level is drawn (a hint in the
// node's extras): the second level below a quarter of the screen, the third
// below a tenth, each further one at half the one before.
double LevelCoverage(size_t level) {
  double coverage = 0.25;
  for (size_t k = 1; k < level; ++k) coverage *= k == 1 ? 0.4 : 0.5;
  return coverage;
}

// Gives `node` the tree's mesh, with `extra` (the instancing) besides. A
// tree in levels gives it its first level's mesh, and names the others in
// the node's extras ("lod": each lower level's mesh and the coverage below
// which it stands in): no extension of glTF names a level by its mesh, so
// every reader draws the first level, one object an instance, not one a
// level, and an application that wants the levels finds them there.
void UseTreeMeshes(Json& node, const TreeMeshes& tree, const Json& extra, bool& levelsUsed) {
  if (tree.whole >= 0) {
    node["mesh"] = tree.whole;
    node.update(extra);
    return;
  }
  if (tree.levels.empty()) return;
  node["mesh"] = tree.levels[0].mesh;
  node.update(extra);
  if (tree.levels.size() < 2) return;
  Json lower = Json::array();
  for (size_t k = 1; k < tree.levels.size(); ++k) {
    lower.push_back({{"mesh", tree.levels[k].mesh}, {"coverage", LevelCoverage(k)}});
  }
  node["extras"]["lod"] = std::move(lower);
  levelsUsed = true;
}

// What of a tree's buffer goes into the forest's: its bytes from `from` to
// `to`, in order.
struct Kept {
  uint64_t from, to;
};

// Where byte `at` of a tree's buffer lands in the forest's buffer, which the
// tree's kept bytes start at `base`.
uint64_t Landing(const std::vector<Kept>& kept, uint64_t base, uint64_t at) {
  for (const Kept& k : kept) {
    if (at < k.to) return base + (at >= k.from ? at - k.from : 0);
    base += k.to - k.from;
  }
  return base;
}

}  // namespace

// Goes by the names of the mesh files and doesn't look at the disk. The test for no trees is
// needed because all_of is true of an empty list.
bool HasForestGlb(const FoundForest& forest) {
  return !forest.trees.empty() &&
         std::all_of(forest.trees.begin(), forest.trees.end(),
                     [](const GrownTree& tree) { return tree.meshFile.ends_with(".glb"); });
}

Refusal WriteForestGlb(const fs::path& folder, const FoundForest& forest,
                       const std::vector<Instance>& instances, const ForestGlbLayout& layout) {
  const bool share = layout.sharedMaterials;
  const std::string& forestName = forest.definition.baseName;
  Json model;
  model["asset"] = {{"version", "2.0"}, {"generator", "sylvaxis-forest"}};
  model["scene"] = 0;
  model["scenes"] = Json::array({{{"name", "forest"}, {"nodes", {0}}}});
  Json nodes = Json::array({{{"name", "forest"}, {"children", Json::array()}}});
  Json meshes = Json::array(), views = Json::array(), accessors = Json::array(),
       images = Json::array(), used = Json::array();
  Interned materials, samplers, textures;
  std::vector<TreeMeshes> meshOfTree;
  uint64_t binLength = 0;
  std::vector<TreeGlb> glbs(forest.trees.size());
  std::vector<std::vector<Kept>> keptOfTree(forest.trees.size());
  // With shared materials, each image's bytes once: its bytes, to its index.
  std::map<std::string, long> imageOfBytes;
  for (size_t i = 0; i < forest.trees.size(); ++i) {
    const GrownTree& tree = forest.trees[i];
    if (Refusal fault = ReadTreeGlb(folder / tree.meshFile, glbs[i])) return fault;
    Json& json = glbs[i].json;
    for (const std::string& name : json.value("extensionsUsed", std::vector<std::string>{})) {
      if (std::find(used.begin(), used.end(), name) == used.end()) used.push_back(name);
    }
    const Json treeViews = json.value("bufferViews", Json::array());
    const Json treeImages = json.value("images", Json::array());
    // With shared materials, an image whose bytes an earlier image has (the
    // drawn leaf of one parameter file is the same in every tree) is that
    // image, and its view's bytes are left out, when nothing else uses the
    // view or the bytes after it up to the next multiple of 4.
    Bases bases;
    bases.accessor = accessors.size();
    std::vector<bool> dropped(treeViews.size(), false), reused(treeImages.size(), false);
    std::vector<Kept> drops;
    long next = static_cast<long>(images.size());
    for (size_t k = 0; k < treeImages.size(); ++k) {
      std::string key;
      if (share && treeImages[k].contains("bufferView")) {
        const size_t v = treeImages[k]["bufferView"].get<size_t>();
        const Json& view = treeViews.at(v);
        const uint64_t from = view.value("byteOffset", uint64_t{0});
        const uint64_t length = view.value("byteLength", uint64_t{0});
        const uint64_t to = std::min(glbs[i].binLength, (from + length + 3) / 4 * 4);
        if (from % 4 == 0 && from + length <= glbs[i].binLength) {
          std::string bytes(length, '\0');
          const fs::path path = folder / tree.meshFile;
          const RegularFile file = OpenRegularFile(path);
          const bool read =
              file.fd >= 0 && ReadAt(file.fd, glbs[i].binOffset + from, bytes.data(), length);
          if (file.fd >= 0) close(file.fd);
          if (!read) return Refused(path.string() + ": cut short while it was read");
          key = treeImages[k].value("mimeType", "") + '\n' + bytes;
        }
        // Nothing else may use the view or overlap what would be left out.
        bool alone = !key.empty();
        for (size_t w = 0; w < treeViews.size() && alone; ++w) {
          const uint64_t f = treeViews[w].value("byteOffset", uint64_t{0});
          const uint64_t t = f + treeViews[w].value("byteLength", uint64_t{0});
          alone = w == v || t <= from || f >= to;
        }
        for (const Json& accessor : json.value("accessors", Json::array())) {
          if (accessor.value("bufferView", SIZE_MAX) == v) alone = false;
        }
        for (size_t m = 0; m < treeImages.size(); ++m) {
          if (m != k && treeImages[m].value("bufferView", SIZE_MAX) == v) alone = false;
        }
        const auto found = alone ? imageOfBytes.find(key) : imageOfBytes.end();
        if (found != imageOfBytes.end()) {
          bases.images.push_back(found->second);
          reused[k] = true;
          dropped[v] = true;
          drops.push_back({from, to});
          continue;
        }
      }
      if (!key.empty()) imageOfBytes.emplace(std::move(key), next);
      bases.images.push_back(next++);
    }
    std::sort(drops.begin(), drops.end(),
              [](const Kept& x, const Kept& y) { return x.from < y.from; });
    std::vector<Kept>& kept = keptOfTree[i];
    uint64_t at = 0;
    for (const Kept& d : drops) {
      if (d.from > at) kept.push_back({at, d.from});
      at = std::max(at, d.to);
    }
    if (at < glbs[i].binLength) kept.push_back({at, glbs[i].binLength});
    for (size_t v = 0; v < treeViews.size(); ++v) {
      if (dropped[v]) {
        bases.views.push_back(-1);
        continue;
      }
      Json view = treeViews[v];
      view["buffer"] = 0;
      view["byteOffset"] = Landing(kept, binLength, view.value("byteOffset", uint64_t{0}));
      bases.views.push_back(static_cast<long>(views.size()));
      views.push_back(std::move(view));
    }
    for (Json accessor : json.value("accessors", Json::array())) {
      Remap(accessor, "bufferView", bases.views);
      accessors.push_back(std::move(accessor));
    }
    // One copy of each image a tree's materials use, as its .glb holds it
    // (with shared materials, one of each image's bytes).
    for (size_t k = 0; k < treeImages.size(); ++k) {
      if (reused[k]) {
        ShareName(images[static_cast<size_t>(bases.images[k])], forestName);
        continue;
      }
      Json image = treeImages[k];
      Remap(image, "bufferView", bases.views);
      images.push_back(std::move(image));
    }
    for (const Json& sampler : json.value("samplers", Json::array())) {
      bases.samplers.push_back(Intern(samplers, sampler, share, forestName));
    }
    for (Json texture : json.value("textures", Json::array())) {
      Remap(texture, "source", bases.images);
      Remap(texture, "sampler", bases.samplers);
      bases.textures.push_back(Intern(textures, std::move(texture), share, forestName));
    }
    for (Json material : json.value("materials", Json::array())) {
      RemapTextures(material, bases.textures);
      bases.materials.push_back(Intern(materials, std::move(material), share, forestName));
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
    for (const Kept& k : kept) binLength += k.to - k.from;
  }
  bool levelsUsed = false;
  // The instancing attributes, behind the trees' buffers: per tree and cell,
  // its instances' translations, rotations and scales.
  std::string instancing;
  if (layout.gpuInstancing) {
    const long cells = std::max(1L, layout.cells);
    // Each instance's cell, row by row from the ground's -z edge: instance
    // x stands in column (x + W/2) * cells / W, the far edge in the last.
    const auto cellOf = [&](int64_t v, int64_t length) {
      if (cells == 1 || length <= 0) return 0L;
      const int64_t from = v + length / 2;
      return static_cast<long>(std::clamp<int64_t>(from * cells / length, 0, cells - 1));
    };
    std::vector<std::map<std::pair<long, long>, std::vector<Place>>> places(forest.trees.size());
    for (const Instance& instance : instances) {
      const long row = cellOf(instance.z, layout.ground.depth);
      const long column = cellOf(instance.x, layout.ground.width);
      places[static_cast<size_t>(instance.tree - 1)][{row, column}].push_back(PlaceOf(instance));
    }
    for (size_t i = 0; i < places.size(); ++i) {
      if (meshOfTree[i].empty()) continue;
      for (auto& [cell, placed] : places[i]) {
        Json node = {{"name", forest.trees[i].params.name}};
        if (cells > 1) {
          // The node stands at its cell's centre, its instances placed from
          // there.
          const auto centre = [&](long k, int64_t length) {
            return (static_cast<double>(k) + 0.5) * Units(length) / static_cast<double>(cells) -
                   Units(length / 2);
          };
          const double x = centre(cell.second, layout.ground.width);
          const double z = -centre(cell.first, layout.ground.depth);
          for (Place& place : placed) {
            place.translation[0] -= x;
            place.translation[2] -= z;
          }
          node["name"] = forest.trees[i].params.name + "_cell_" + std::to_string(cell.second) +
                         "_" + std::to_string(cell.first);
          node["translation"] = {x, 0.0, z};
        }
        Json attributes;
        for (const auto& [name, width] :
             {std::pair{"TRANSLATION", 3}, std::pair{"ROTATION", 4}, std::pair{"SCALE", 3}}) {
          const uint64_t offset = binLength + instancing.size();
          for (const Place& place : placed) {
            for (int k = 0; k < width; ++k) {
              PutFloat(instancing, width == 4       ? place.rotation[k]
                                   : name[0] == 'T' ? place.translation[k]
                                                    : place.scale);
            }
          }
          attributes[name] = accessors.size();
          accessors.push_back({{"bufferView", views.size()},
                               {"componentType", 5126},
                               {"count", placed.size()},
                               {"type", width == 4 ? "VEC4" : "VEC3"}});
          views.push_back({{"buffer", 0},
                           {"byteOffset", offset},
                           {"byteLength", binLength + instancing.size() - offset}});
        }
        UseTreeMeshes(node, meshOfTree[i],
                      {{"extensions", {{"EXT_mesh_gpu_instancing", {{"attributes", attributes}}}}}},
                      levelsUsed);
        nodes[0]["children"].push_back(nodes.size());
        nodes.push_back(std::move(node));
      }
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
      UseTreeMeshes(node, meshOfTree[i], Json::object(), levelsUsed);
      nodes[0]["children"].push_back(nodes.size());
      nodes.push_back(std::move(node));
    }
  }
  binLength += instancing.size();
  model["nodes"] = std::move(nodes);
  if (!meshes.empty()) model["meshes"] = std::move(meshes);
  if (!materials.list.empty()) model["materials"] = std::move(materials.list);
  if (!images.empty()) model["images"] = std::move(images);
  if (!samplers.list.empty()) model["samplers"] = std::move(samplers.list);
  if (!textures.list.empty()) model["textures"] = std::move(textures.list);
  if (!used.empty()) model["extensionsUsed"] = std::move(used);
  if (binLength > 0) {
    model["buffers"] = Json::array({{{"byteLength", binLength}}});
    model["bufferViews"] = std::move(views);
    model["accessors"] = std::move(accessors);
  }
  std::string json = model.dump();
  glb::PadJson(json);
  const uint64_t total = glb::GlbLength(json.size(), binLength);
  const std::string path = (folder / kForestMesh).string();
  if (total > glb::kMostBytes) {
    return Refused(path + ": the forest's meshes need " + std::to_string(total) +
                   " bytes, more than a .glb file holds (4 GiB)");
  }
  const std::string head = glb::GlbHead(json, binLength);

  std::string temporary;
  const int fd = CreateTemporaryBeside(path, temporary);
  if (fd < 0) return Refused("cannot write " + path + ": " + std::strerror(errno));
  Refusal fault = WriteAll(fd, head.data(), head.size());
  for (size_t i = 0; i < glbs.size() && !fault; ++i) {
    for (const Kept& k : keptOfTree[i]) {
      if (fault) break;
      fault = CopyBytes(folder / forest.trees[i].meshFile, glbs[i].binOffset + k.from,
                        k.to - k.from, fd);
    }
  }
  if (!fault && !instancing.empty()) fault = WriteAll(fd, instancing.data(), instancing.size());
  if (!fault) {
    if (const int error = SyncFile(fd); error != 0) fault = SystemFault(error);
  }
  if (close(fd) != 0 && !fault) fault = SystemFault(errno);
  if (!fault) {
    if (const int error = RenameDurably(temporary, path); error != 0) fault = SystemFault(error);
  }
  if (!fault) return std::nullopt;
  unlink(temporary.c_str());
  return Refused("cannot write " + path + ": " + ReasonOf(*fault));
}

}  // namespace sylvaxis::forest
