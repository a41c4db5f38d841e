// glTF 2.0: one scene, a root node <name> with a node for the branches and
// one for the leaves, each with its mesh of one triangle primitive.
//
//   buffer   [branch vertices][leaf vertices][branch indices][leaf indices]
//   vertex   position, normal, uv: 8 floats, interleaved (stride 32)
//   index    unsigned 32-bit
//
// A part without records has a node but no mesh, since an accessor may not
// be empty. tinygltf writes the JSON; for .glb the buffer goes straight from
// the records to the file behind the JSON chunk, so that the buffer is never
// held (tinygltf would copy it whole into its own).
#include <tiny_gltf.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <vector>

#include "mesh/mesh_writers.h"

namespace sylvaxis::mesh {

namespace {

static_assert(std::endian::native == std::endian::little, "glTF buffers are little-endian");
static_assert(sizeof(Vertex) == 32);

constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;

struct PartData {
  unsigned long long records = 0;
  float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
  float high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
};

using ByteSink = std::function<void(const void*, size_t)>;

// Reads the scene and hands the buffer's bytes to sink in their order,
// keeping each part's bounds.
void StreamBuffer(const Conversion& c, PartData& branches, PartData& leaves, const ByteSink& sink) {
  const Tessellation& t = c.tessellation;
  std::vector<Vertex> piece(std::max(t.branch.vertices, t.leaf.vertices));
  const auto put = [&](PartData& part, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
      for (int i = 0; i < 3; ++i) {
        part.low[i] = std::min(part.low[i], piece[k].position[i]);
        part.high[i] = std::max(part.high[i], piece[k].position[i]);
      }
    }
    ++part.records;
    sink(piece.data(), count * sizeof(Vertex));
  };
  RecordHandlers handlers;
  handlers.branch = [&](const ConeRecord& cone) {
    BranchVertices(cone, t, piece.data());
    put(branches, t.branch.vertices);
  };
  handlers.leaf = [&](const LeafRecord& leaf) {
    LeafVertices(leaf, t, piece.data());
    put(leaves, t.leaf.vertices);
  };
  ReadSceneFile(c.scenePath, handlers);

  // The indices follow from the record counts alone.
  std::vector<uint32_t> indices;
  for (const auto& [part, shape] : {std::pair{&branches, &t.branch}, std::pair{&leaves, &t.leaf}}) {
    for (unsigned long long r = 0; r < part->records; ++r) {
      indices.clear();
      const auto first = static_cast<uint32_t>(r * shape->vertices);
      for (const Triangle& tri : shape->triangles) {
        indices.insert(indices.end(), {first + tri.v[0], first + tri.v[1], first + tri.v[2]});
      }
      sink(indices.data(), indices.size() * sizeof(uint32_t));
    }
  }
}

tinygltf::Value Count(unsigned long long n) {
  return n <= INT_MAX ? tinygltf::Value(static_cast<int>(n))
                      : tinygltf::Value(static_cast<double>(n));
}

tinygltf::Material MakeMaterial(const Material& m, bool leaf) {
  tinygltf::Material material;
  material.name = m.name;
  material.pbrMetallicRoughness.baseColorFactor = {m.colour.r, m.colour.g, m.colour.b, 1.0};
  material.pbrMetallicRoughness.metallicFactor = 0;
  // Bark is rough; a leaf's cuticle shines a little.
  material.pbrMetallicRoughness.roughnessFactor = leaf ? 0.6 : 0.9;
  material.doubleSided = leaf;
  return material;
}

// The model with every part but the buffer's bytes.
tinygltf::Model Describe(const Conversion& c, const PartData& branches, const PartData& leaves,
                         unsigned long long& bufferLength) {
  const Tessellation& t = c.tessellation;
  tinygltf::Model model;
  model.asset.version = "2.0";
  model.asset.generator = c.scene.generator + " (sylvaxis-mesh)";
  tinygltf::Value::Object extras;
  extras["source"] = tinygltf::Value(SourceName(c.scenePath));
  extras["branchRecords"] = Count(static_cast<unsigned long long>(c.scene.branches));
  extras["leafRecords"] = Count(static_cast<unsigned long long>(c.scene.leaves));
  model.asset.extras = tinygltf::Value(extras);

  model.materials.push_back(MakeMaterial(c.bark, false));
  model.materials.push_back(MakeMaterial(c.leaf, true));

  const unsigned long long branchVertexBytes = branches.records * t.branch.vertices * sizeof(Vertex);
  const unsigned long long leafVertexBytes = leaves.records * t.leaf.vertices * sizeof(Vertex);
  const unsigned long long branchIndexBytes = branches.records * t.branch.triangles.size() * 12;
  const unsigned long long leafIndexBytes = leaves.records * t.leaf.triangles.size() * 12;
  bufferLength = branchVertexBytes + leafVertexBytes + branchIndexBytes + leafIndexBytes;

  tinygltf::Node root;
  root.name = c.scene.name;
  model.nodes.push_back(root);
  const struct {
    const PartData* data;
    const Piece* piece;
    std::string name;
    int material;
    unsigned long long vertexOffset, indexOffset;
  } parts[] = {
      {&branches, &t.branch, BranchPartName(c.scene), 0, 0, branchVertexBytes + leafVertexBytes},
      {&leaves, &t.leaf, LeafPartName(c.scene), 1, branchVertexBytes,
       branchVertexBytes + leafVertexBytes + branchIndexBytes},
  };
  for (const auto& part : parts) {
    tinygltf::Node node;
    node.name = part.name;
    if (part.data->records > 0) {
      tinygltf::BufferView vertices;
      vertices.buffer = 0;
      vertices.byteOffset = part.vertexOffset;
      vertices.byteLength = part.data->records * part.piece->vertices * sizeof(Vertex);
      vertices.byteStride = sizeof(Vertex);
      vertices.target = kArrayBuffer;
      tinygltf::BufferView indices;
      indices.buffer = 0;
      indices.byteOffset = part.indexOffset;
      indices.byteLength = part.data->records * part.piece->triangles.size() * 12;
      indices.target = kElementArrayBuffer;
      const int vertexView = static_cast<int>(model.bufferViews.size());
      model.bufferViews.push_back(vertices);
      model.bufferViews.push_back(indices);

      const size_t vertexCount = part.data->records * part.piece->vertices;
      if (vertexCount > UINT32_MAX) {
        throw OutputError("the mesh has more vertices than 32-bit indices reach");
      }
      tinygltf::Primitive primitive;
      primitive.mode = TINYGLTF_MODE_TRIANGLES;
      primitive.material = part.material;
      const struct {
        const char* attribute;
        int type;
        size_t offset;
      } attributes[] = {{"POSITION", TINYGLTF_TYPE_VEC3, offsetof(Vertex, position)},
                        {"NORMAL", TINYGLTF_TYPE_VEC3, offsetof(Vertex, normal)},
                        {"TEXCOORD_0", TINYGLTF_TYPE_VEC2, offsetof(Vertex, uv)}};
      for (const auto& a : attributes) {
        tinygltf::Accessor accessor;
        accessor.bufferView = vertexView;
        accessor.byteOffset = a.offset;
        accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        accessor.count = vertexCount;
        accessor.type = a.type;
        if (a.offset == offsetof(Vertex, position)) {
          accessor.minValues = {part.data->low[0], part.data->low[1], part.data->low[2]};
          accessor.maxValues = {part.data->high[0], part.data->high[1], part.data->high[2]};
        }
        primitive.attributes[a.attribute] = static_cast<int>(model.accessors.size());
        model.accessors.push_back(accessor);
      }
      tinygltf::Accessor index;
      index.bufferView = vertexView + 1;
      index.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
      index.count = part.data->records * part.piece->triangles.size() * 3;
      index.type = TINYGLTF_TYPE_SCALAR;
      primitive.indices = static_cast<int>(model.accessors.size());
      model.accessors.push_back(index);

      tinygltf::Mesh mesh;
      mesh.name = part.name;
      mesh.primitives.push_back(primitive);
      node.mesh = static_cast<int>(model.meshes.size());
      model.meshes.push_back(mesh);
    }
    model.nodes[0].children.push_back(static_cast<int>(model.nodes.size()));
    model.nodes.push_back(node);
  }
  tinygltf::Scene scene;
  scene.name = c.scene.name;
  scene.nodes = {0};
  model.scenes.push_back(scene);
  model.defaultScene = 0;
  if (bufferLength > 0) model.buffers.emplace_back();
  return model;
}

// The model's JSON as tinygltf writes it, with the length of the GLB's own
// buffer, whose bytes it was not given, and no URI for it.
std::string GlbJson(const tinygltf::Model& model, unsigned long long bufferLength) {
  tinygltf::TinyGLTF gltf;
  std::ostringstream text;
  if (!gltf.WriteGltfSceneToStream(&model, text, false, false)) {
    throw OutputError("tinygltf could not write the model");
  }
  if (model.buffers.empty()) return text.str();
  nlohmann::json json = nlohmann::json::parse(text.str());
  json["buffers"][0] = {{"byteLength", bufferLength}};
  return json.dump();
}

void PutWord(OutputFile& out, uint32_t word) { PutBytes(out, &word, 4); }

// tinygltf writes a .gltf to a std::ostream; this one puts what it is given
// straight into the output file, so the text is not held a second time.
class OutputFileBuffer : public std::streambuf {
 public:
  explicit OutputFileBuffer(OutputFile& out) : out_(out) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    PutBytes(out_, s, static_cast<size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      const char ch = traits_type::to_char_type(c);
      PutBytes(out_, &ch, 1);
    }
    return traits_type::not_eof(c);
  }

 private:
  OutputFile& out_;
};

}  // namespace

void WriteGltf(const Conversion& c, OutputFile& out, bool binary) {
  PartData branches, leaves;
  unsigned long long bufferLength = 0;
  if (!binary) {
    // .gltf: the buffer is held and tinygltf embeds it.
    std::vector<unsigned char> bytes;
    StreamBuffer(c, branches, leaves, [&](const void* data, size_t size) {
      const auto* p = static_cast<const unsigned char*>(data);
      bytes.insert(bytes.end(), p, p + size);
    });
    tinygltf::Model model = Describe(c, branches, leaves, bufferLength);
    if (!model.buffers.empty()) model.buffers[0].data = std::move(bytes);
    OutputFileBuffer buffer(out);
    std::ostream stream(&buffer);
    // A failed write throws out of the stream, as OutputError.
    stream.exceptions(std::ios::badbit);
    tinygltf::TinyGLTF gltf;
    if (!gltf.WriteGltfSceneToStream(&model, stream, true, false)) {
      throw OutputError("tinygltf could not write the model");
    }
    return;
  }

  // .glb: counts and bounds first, then the file, its buffer read anew.
  StreamBuffer(c, branches, leaves, [](const void*, size_t) {});
  const tinygltf::Model model = Describe(c, branches, leaves, bufferLength);
  std::string json = GlbJson(model, bufferLength);
  json.append((4 - json.size() % 4) % 4, ' ');
  const unsigned long long total = 12 + 8 + json.size() + (bufferLength > 0 ? 8 + bufferLength : 0);
  if (total > UINT32_MAX) {
    throw OutputError(out.path + ": the mesh needs " + std::to_string(total) +
                      " bytes, more than a .glb file holds (4 GiB): use fewer --sides or "
                      "--leaf-sides, or --leaf=card");
  }
  PutWord(out, 0x46546C67);  // "glTF"
  PutWord(out, 2);
  PutWord(out, static_cast<uint32_t>(total));
  PutWord(out, static_cast<uint32_t>(json.size()));
  PutWord(out, 0x4E4F534A);  // "JSON"
  Put(out, json);
  if (bufferLength == 0) return;
  PutWord(out, static_cast<uint32_t>(bufferLength));  // a multiple of 4 already
  PutWord(out, 0x004E4942);                           // "BIN"
  PartData again[2];
  StreamBuffer(c, again[0], again[1], [&](const void* data, size_t size) { PutBytes(out, data, size); });
}

}  // namespace sylvaxis::mesh
