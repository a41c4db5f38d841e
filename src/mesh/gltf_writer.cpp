// glTF 2.0: one scene, a root node <name> with a node for the branches and
// one for the leaves, each with its mesh of one triangle primitive.
//
//   buffer   [branch vertices][leaf vertices][branch indices][leaf indices]
//   vertex   position, normal, uv: 8 floats, interleaved (stride 32); with
//            wind data (--wind) its 8 floats follow as COLOR_0 (or the
//            attribute --wind-attribute names), TEXCOORD_1 and TEXCOORD_2
//            (stride 64)
//   index    unsigned 32-bit, or 16-bit for a part of at most 65,535
//            vertices with --small-indices; each part's indices padded to 4
//            bytes, so that what follows them stays aligned
//
// A part without records has a node but no mesh, since an accessor may not
// be empty. tinygltf writes the JSON, but it is never given the buffer's
// bytes (it would copy them whole into its own, and for .gltf hold their
// base64 text and the document's text beside them). Both formats read the
// scene twice: its counts and bounds first, for the JSON, then the buffer,
// which goes straight from the records to the file: behind the JSON chunk in
// a .glb, base64-encoded piece by piece into the buffer's data URI in a
// .gltf.
#include <tiny_gltf.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ending/console_text.h"
#include "mesh/glb_container.h"
#include "mesh/levels.h"
#include "mesh/mesh_writers.h"
#include "mesh/tangents.h"

namespace tinygltf {
// The encoder tinygltf embeds buffers with. The library exports it, but its
// header declares it only for the build of the library itself. It pads only
// the end of what it is given, so pieces of a multiple of 3 bytes encode to
// pieces of the whole text.
std::string base64_encode(unsigned char const* bytes, unsigned int length);
}  // namespace tinygltf

namespace sylvaxis::mesh {

namespace {

static_assert(std::endian::native == std::endian::little, "glTF buffers are little-endian");
static_assert(sizeof(Vertex) == 32);
static_assert(sizeof(WindColour) == 32);

constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;

struct PartData {
  unsigned long long records = 0, vertices = 0, triangles = 0;
  float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
  float high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
};

using ByteSink = std::function<void(const void*, size_t)>;

// Whether the vertices carry tangents: for the drawn bark's normal map.
bool HasTangents(const Conversion& c) {
  return !c.bark.normalImage.empty();
}

// The bytes of one vertex in the buffer.
size_t Stride(const Conversion& c) {
  return sizeof(Vertex) + (c.wind ? sizeof(WindColour) : 0) +
         (HasTangents(c) ? sizeof(Tangent) : 0);
}

// The bytes of one index of a part of `vertices` vertices.
unsigned long long IndexSize(const Conversion& c, unsigned long long vertices) {
  return c.smallIndices && vertices <= kShortIndexVertices ? 2 : 4;
}

// The bytes of a part's indices in the buffer, padded to 4.
unsigned long long IndexBytes(const Conversion& c, const PartData& part) {
  return (part.triangles * 3 * IndexSize(c, part.vertices) + 3) / 4 * 4;
}

// A triangle's corners, moved on by `first`, as the part's indices are
// stored.
void AppendCorners(std::string& bytes, const Triangle& tri, uint32_t first, bool small) {
  const uint32_t corners[3] = {first + tri.v[0], first + tri.v[1], first + tri.v[2]};
  if (!small) {
    bytes.append(reinterpret_cast<const char*>(corners), sizeof corners);
    return;
  }
  const uint16_t narrow[3] = {static_cast<uint16_t>(corners[0]), static_cast<uint16_t>(corners[1]),
                              static_cast<uint16_t>(corners[2])};
  bytes.append(reinterpret_cast<const char*>(narrow), sizeof narrow);
}

// The zeros that pad a part's indices of `bytes` bytes to 4.
void PadIndices(const ByteSink& sink, unsigned long long bytes) {
  static constexpr unsigned char kZeros[3] = {0, 0, 0};
  if (bytes % 4 != 0) sink(kZeros, 4 - bytes % 4);
}

// What a batch's tally adds to a part's.
void AddTally(PartData& part, const PartTally& batch) {
  part.records += batch.records;
  part.vertices += batch.vertices;
  part.triangles += batch.triangles;
  for (int i = 0; i < 3; ++i) {
    part.low[i] = std::min(part.low[i], batch.low[i]);
    part.high[i] = std::max(part.high[i], batch.high[i]);
  }
}

// The base64 text of a batch's bytes, which start at byte `offset` of the
// buffer: the groups of 3 bytes wholly inside them, encoded on the batch's
// thread. The bytes of the groups that it shares with the batches beside it
// stay as they are, before textFrom and from textTo on.
void EncodeInside(BatchOutput& out, unsigned long long offset) {
  const size_t size = out.bytes.size();
  out.textFrom = std::min<size_t>(size, (3 - offset % 3) % 3);
  out.textTo = out.textFrom + (size - out.textFrom) / 3 * 3;
  out.text = tinygltf::base64_encode(
      reinterpret_cast<const unsigned char*>(out.bytes.data()) + out.textFrom,
      static_cast<unsigned int>(out.textTo - out.textFrom));
}

// The writing's side: the bytes of a group that batches share, until it is
// whole. The text is the whole buffer's, as one call of the encoder gives it.
struct Base64Carry {
  unsigned char bytes[3];
  unsigned int held = 0;
};

void Carry(MeshOutputFile& out, Base64Carry& carry, const char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    carry.bytes[carry.held++] = static_cast<unsigned char>(bytes[i]);
    if (carry.held == 3) {
      Put(out, tinygltf::base64_encode(carry.bytes, 3));
      carry.held = 0;
    }
  }
}

void PutEncoded(MeshOutputFile& out, Base64Carry& carry, const BatchOutput& batch) {
  Carry(out, carry, batch.bytes.data(), batch.textFrom);
  Put(out, batch.text);
  Carry(out, carry, batch.bytes.data() + batch.textTo, batch.bytes.size() - batch.textTo);
}

void StreamImages(const Conversion& c, const ByteSink& sink);

// Appends a piece's vertices to bytes as the buffer holds them: each
// followed by its wind colour and its tangent, where they are given.
void Interleave(const Vertex* vertices, const WindColour* wind, const Tangent* tangents,
                uint32_t count, std::string& bytes) {
  if (wind == nullptr && tangents == nullptr) {
    bytes.append(reinterpret_cast<const char*>(vertices), count * sizeof(Vertex));
    return;
  }
  for (uint32_t k = 0; k < count; ++k) {
    bytes.append(reinterpret_cast<const char*>(&vertices[k]), sizeof(Vertex));
    if (wind != nullptr) bytes.append(reinterpret_cast<const char*>(&wind[k]), sizeof(WindColour));
    if (tangents != nullptr) {
      bytes.append(reinterpret_cast<const char*>(&tangents[k]), sizeof(Tangent));
    }
  }
}

// Hands a piece's vertices to sink as the buffer holds them.
void SinkVertices(const ByteSink& sink, const Vertex* vertices, const WindColour* wind,
                  const Tangent* tangents, uint32_t count, std::string& bytes) {
  bytes.clear();
  Interleave(vertices, wind, tangents, count, bytes);
  sink(bytes.data(), bytes.size());
}

// Reads the scene and hands the buffer's bytes to sink in their order,
// keeping each part's bounds; or, with `base64`, puts their base64 text
// there, encoded on the threads that make the bytes; with neither, only the
// counts and bounds. The records' vertices and the indices are made in
// batches on the conversion's threads.
void StreamBuffer(const Conversion& c, PartData& branches, PartData& leaves, const ByteSink& sink,
                  MeshOutputFile* base64 = nullptr) {
  const Tessellation& t = c.tessellation;
  const uint32_t room = t.room;
  const bool bytes = sink || base64 != nullptr;
  // Each vertex as the buffer holds it: as it is, or followed by its wind
  // colour (made on the batch's thread, in room of its own).
  const auto put = [&](BatchOutput& out, int part, const Piece& shape, const WindColour* wind) {
    Tally(out.parts[part], out.piece.data(), shape);
    if (!bytes) return;
    Tangent* tangents = nullptr;
    if (HasTangents(c)) {
      thread_local std::vector<Tangent> made;
      made.resize(shape.vertices);
      PieceTangents(out.piece.data(), shape, made.data());
      tangents = made.data();
    }
    Interleave(out.piece.data(), wind, tangents, shape.vertices, out.bytes);
  };
  const auto windRoom = [&]() -> WindColour* {
    if (!c.wind || !bytes) return nullptr;
    thread_local std::vector<WindColour> colours;
    colours.resize(t.room);
    return colours.data();
  };
  Base64Carry carry;
  const auto hand = [&](BatchOutput& out) {
    if (base64 != nullptr) {
      PutEncoded(*base64, carry, out);
    } else if (!out.bytes.empty()) {
      sink(out.bytes.data(), out.bytes.size());
    }
  };
  // The vertices of the records before a record (both kinds, in the
  // scene's order) give its bytes' place in the buffer.
  RecordJob job;
  job.threads = c.threads;
  job.batchRecords = ConversionBatchRecords(c);
  job.vertices = [&](bool leaf, size_t r) -> unsigned long long {
    return (leaf ? t.leaf : BranchPiece(c, r)).vertices;
  };
  job.branch = [&](const ConeRecord& cone, const RecordPlace& at, BatchOutput& out) {
    out.piece.resize(room);
    const Piece& shape = MakeBranch(c, at.record, cone, out.piece.data());
    WindColour* wind = windRoom();
    if (wind != nullptr) BranchWindColours(*c.wind, at.record, cone, shape, wind);
    put(out, 0, shape, wind);
  };
  job.leaf = [&](const LeafRecord& leaf, const RecordPlace& at, BatchOutput& out) {
    out.piece.resize(room);
    LeafVertices(leaf, t, out.piece.data());
    WindColour* wind = windRoom();
    if (wind != nullptr) LeafWindColours(*c.wind, at.record, t.leaf, wind);
    put(out, 1, t.leaf, wind);
  };
  if (base64 != nullptr) {
    job.finish = [&c](BatchOutput& out, const RecordPlace& first) {
      EncodeInside(out, first.firstVertex * Stride(c));
    };
  }
  job.write = [&](BatchOutput& out) {
    AddTally(branches, out.parts[0]);
    AddTally(leaves, out.parts[1]);
    if (bytes) hand(out);
  };
  ReadInBatches([&](const RecordHandlers& h) { return ReadSceneAgain(c.sceneFile, h); }, job);
  if (!bytes) return;

  // The indices follow from the record counts and the branches' discs; a
  // batch's place in the buffer from the triangles before it.
  unsigned long long offset = (branches.vertices + leaves.vertices) * Stride(c);
  for (const bool branch : {true, false}) {
    const PartData& part = branch ? branches : leaves;
    const unsigned long long indexSize = IndexSize(c, part.vertices);
    RecordJob indices = job;
    indices.vertices = [&](bool, size_t r) -> unsigned long long {
      return (branch ? BranchPiece(c, r) : t.leaf).vertices;
    };
    indices.write = hand;
    std::vector<unsigned long long> starts;  // of each batch, in the buffer
    for (unsigned long long r = 0; r < part.records; ++r) {
      if (r % indices.batchRecords == 0) starts.push_back(offset);
      offset += (branch ? BranchPiece(c, r) : t.leaf).triangles.size() * 3 * indexSize;
    }
    RunInBatches(part.records, indices,
                 [&](unsigned long long first, unsigned long long end, const RecordPlace& at,
                     BatchOutput& out) {
                   auto vertex = static_cast<uint32_t>(at.firstVertex);
                   for (unsigned long long r = first; r < end; ++r) {
                     const Piece& shape = branch ? BranchPiece(c, r) : t.leaf;
                     for (const Triangle& tri : shape.triangles) {
                       AppendCorners(out.bytes, tri, vertex, indexSize == 2);
                     }
                     vertex += shape.vertices;
                   }
                   if (base64 != nullptr) EncodeInside(out, starts[first / indices.batchRecords]);
                 });
    const unsigned long long written = part.triangles * 3 * indexSize;
    if (written % 4 != 0) {
      offset += 4 - written % 4;
      if (base64 != nullptr) {
        static constexpr char kZeros[3] = {0, 0, 0};
        Carry(*base64, carry, kZeros, 4 - written % 4);
      } else {
        PadIndices(sink, written);
      }
    }
  }
  // The materials' images after the indices, then the last group, padded.
  if (base64 != nullptr) {
    StreamImages(c, [&](const void* data, size_t size) {
      Carry(*base64, carry, static_cast<const char*>(data), size);
    });
  }
  if (base64 != nullptr && carry.held > 0)
    Put(*base64, tinygltf::base64_encode(carry.bytes, carry.held));
}

tinygltf::Value Count(unsigned long long n) {
  return n <= INT_MAX ? tinygltf::Value(static_cast<int>(n))
                      : tinygltf::Value(static_cast<double>(n));
}

// The options the mesh was made with, when any was given: a default
// conversion's asset stays as it was.
void AddOptionWords(const Conversion& c, tinygltf::Value::Object& extras) {
  if (c.optionWords.empty()) return;
  tinygltf::Value::Array words;
  for (const std::string& word : c.optionWords) words.emplace_back(word);
  extras["options"] = tinygltf::Value(std::move(words));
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

// Adds a part's two buffer views (its interleaved vertices at vertexOffset,
// its indices at indexOffset) and their accessors to the model, and returns
// the triangle primitive that draws them.
tinygltf::Primitive AddPrimitive(tinygltf::Model& model, const Conversion& c, const PartData& part,
                                 int material, unsigned long long vertexOffset,
                                 unsigned long long indexOffset) {
  if (part.vertices > UINT32_MAX) {
    throw OutputError("the mesh has more vertices than 32-bit indices reach");
  }
  tinygltf::BufferView vertices;
  vertices.buffer = 0;
  vertices.byteOffset = vertexOffset;
  vertices.byteLength = part.vertices * Stride(c);
  vertices.byteStride = Stride(c);
  vertices.target = kArrayBuffer;
  tinygltf::BufferView indices;
  indices.buffer = 0;
  indices.byteOffset = indexOffset;
  const unsigned long long indexSize = IndexSize(c, part.vertices);
  indices.byteLength = part.triangles * 3 * indexSize;
  indices.target = kElementArrayBuffer;
  const int vertexView = static_cast<int>(model.bufferViews.size());
  model.bufferViews.push_back(vertices);
  model.bufferViews.push_back(indices);

  tinygltf::Primitive primitive;
  primitive.mode = TINYGLTF_MODE_TRIANGLES;
  primitive.material = material;
  // The wind data: its four values as COLOR_0 or the attribute named
  // instead, the pivot's x and y as TEXCOORD_1, its z and the weight as
  // TEXCOORD_2.
  const struct {
    const char* attribute;
    int type;
    size_t offset;
  } attributes[] = {
      {"POSITION", TINYGLTF_TYPE_VEC3, offsetof(Vertex, position)},
      {"NORMAL", TINYGLTF_TYPE_VEC3, offsetof(Vertex, normal)},
      {"TEXCOORD_0", TINYGLTF_TYPE_VEC2, offsetof(Vertex, uv)},
      {c.windAttribute.c_str(), TINYGLTF_TYPE_VEC4, sizeof(Vertex) + offsetof(WindColour, value)},
      {"TEXCOORD_1", TINYGLTF_TYPE_VEC2, sizeof(Vertex) + offsetof(WindColour, pivot)},
      {"TEXCOORD_2", TINYGLTF_TYPE_VEC2, sizeof(Vertex) + offsetof(WindColour, pivot) + 8},
      // The tangents of a normal map, after the wind data.
      {"TANGENT", TINYGLTF_TYPE_VEC4, sizeof(Vertex) + (c.wind ? sizeof(WindColour) : 0)}};
  for (const auto& a : attributes) {
    const bool tangent = std::string_view(a.attribute) == "TANGENT";
    if (tangent ? !HasTangents(c) : a.offset >= sizeof(Vertex) && !c.wind) continue;
    tinygltf::Accessor accessor;
    accessor.bufferView = vertexView;
    accessor.byteOffset = a.offset;
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.count = part.vertices;
    accessor.type = a.type;
    if (a.offset == offsetof(Vertex, position)) {
      accessor.minValues = {part.low[0], part.low[1], part.low[2]};
      accessor.maxValues = {part.high[0], part.high[1], part.high[2]};
    }
    primitive.attributes[a.attribute] = static_cast<int>(model.accessors.size());
    model.accessors.push_back(accessor);
  }
  tinygltf::Accessor index;
  index.bufferView = vertexView + 1;
  index.componentType = indexSize == 2 ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT
                                       : TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
  index.count = part.triangles * 3;
  index.type = TINYGLTF_TYPE_SCALAR;
  primitive.indices = static_cast<int>(model.accessors.size());
  model.accessors.push_back(index);
  return primitive;
}

// A material's images (its colour, and a drawn bark's normal and occlusion
// maps), each PNG or JPEG a buffer view at the buffer's end (from offset),
// padded to 4 bytes, with its texture, all through the material's one
// sampler: the material takes its colour from the image alone (a white
// factor), the leaf's cut out by the image's alpha at 0.5, glTF's default
// cutoff, which a drawn leaf's smoothed edge is made for. A leaf image is
// clamped at its edges, bark repeats. Returns the bytes the images add.
unsigned long long DescribeImage(const Material& m, int index, unsigned long long offset,
                                 tinygltf::Model& model) {
  const unsigned long long start = offset;
  if (m.image.empty()) return 0;
  tinygltf::Sampler sampler;
  sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
  sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
  sampler.wrapS = sampler.wrapT =
      m.masked ? TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE : TINYGLTF_TEXTURE_WRAP_REPEAT;
  const int samplerIndex = static_cast<int>(model.samplers.size());
  model.samplers.push_back(sampler);
  // Each image a view and a texture, all through the material's sampler;
  // returns the texture's index.
  const auto add = [&](const std::vector<unsigned char>& bytes, const std::string& name) {
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = offset;
    view.byteLength = bytes.size();
    offset += (bytes.size() + 3) / 4 * 4;
    tinygltf::Image image;
    image.name = name;
    image.mimeType = m.jpeg ? "image/jpeg" : "image/png";
    image.bufferView = static_cast<int>(model.bufferViews.size());
    model.bufferViews.push_back(view);
    tinygltf::Texture texture;
    texture.name = name;
    texture.source = static_cast<int>(model.images.size());
    texture.sampler = samplerIndex;
    model.images.push_back(image);
    model.textures.push_back(texture);
    return static_cast<int>(model.textures.size()) - 1;
  };
  // A tile repeats by its inverse size.
  tinygltf::ExtensionMap transform;
  if (m.tile[0] > 0 && m.tile[1] > 0) {
    tinygltf::Value::Object scale;
    scale["scale"] = tinygltf::Value(
        tinygltf::Value::Array{tinygltf::Value(1 / m.tile[0]), tinygltf::Value(1 / m.tile[1])});
    transform["KHR_texture_transform"] = tinygltf::Value(scale);
    if (std::find(model.extensionsUsed.begin(), model.extensionsUsed.end(),
                  "KHR_texture_transform") == model.extensionsUsed.end()) {
      model.extensionsUsed.emplace_back("KHR_texture_transform");
    }
  }
  tinygltf::Material& material = model.materials[static_cast<size_t>(index)];
  material.pbrMetallicRoughness.baseColorTexture.index = add(m.image, m.name);
  material.pbrMetallicRoughness.baseColorTexture.extensions = transform;
  material.pbrMetallicRoughness.baseColorFactor = {1, 1, 1, 1};
  if (!m.normalImage.empty()) {
    material.normalTexture.index = add(m.normalImage, m.name + "Normal");
    material.normalTexture.extensions = transform;
  }
  if (!m.occlusionImage.empty()) {
    // Occlusion, roughness and metallic from the one image, its values
    // as they are.
    const int texture = add(m.occlusionImage, m.name + "Occlusion");
    material.occlusionTexture.index = texture;
    material.occlusionTexture.extensions = transform;
    material.pbrMetallicRoughness.metallicRoughnessTexture.index = texture;
    material.pbrMetallicRoughness.metallicRoughnessTexture.extensions = transform;
    material.pbrMetallicRoughness.roughnessFactor = 1;
  }
  if (m.masked) {
    material.alphaMode = "MASK";
    material.alphaCutoff = 0.5;
  }
  return offset - start;
}

unsigned long long DescribeImages(const Conversion& c, unsigned long long offset,
                                  tinygltf::Model& model) {
  const unsigned long long start = offset;
  offset += DescribeImage(c.bark, 0, offset, model);
  offset += DescribeImage(c.leaf, 1, offset, model);
  return offset - start;
}

// An image's bytes, padded as DescribeImage pads them.
void StreamImage(const Material& m, const ByteSink& sink) {
  static constexpr unsigned char kZeros[3] = {0, 0, 0};
  if (m.image.empty()) return;
  for (const auto* bytes : {&m.image, &m.normalImage, &m.occlusionImage}) {
    if (bytes->empty()) continue;
    sink(bytes->data(), bytes->size());
    sink(kZeros, (4 - bytes->size() % 4) % 4);
  }
}

// The images' bytes, in DescribeImages' order and padding.
void StreamImages(const Conversion& c, const ByteSink& sink) {
  StreamImage(c.bark, sink);
  StreamImage(c.leaf, sink);
}

// A model's asset, with what it was made from, and its two materials: bark,
// then leaf.
tinygltf::Model ModelOfConversion(const Conversion& c) {
  tinygltf::Model model;
  model.asset.version = "2.0";
  model.asset.generator = c.scene.generator + " (sylvaxis-mesh)";
  tinygltf::Value::Object extras;
  extras["source"] = tinygltf::Value(SourceName(c.scenePath));
  extras["branchRecords"] = Count(static_cast<unsigned long long>(c.scene.branches));
  extras["leafRecords"] = Count(static_cast<unsigned long long>(c.scene.leaves));
  AddOptionWords(c, extras);
  model.asset.extras = tinygltf::Value(extras);
  model.materials.push_back(MakeMaterial(c.bark, false));
  model.materials.push_back(MakeMaterial(c.leaf, true));
  return model;
}

// The model with every part but the buffer's bytes.
tinygltf::Model Describe(const Conversion& c, const PartData& branches, const PartData& leaves,
                         unsigned long long& bufferLength) {
  tinygltf::Model model = ModelOfConversion(c);

  const unsigned long long branchVertexBytes = branches.vertices * Stride(c);
  const unsigned long long leafVertexBytes = leaves.vertices * Stride(c);
  const unsigned long long branchIndexBytes = IndexBytes(c, branches);
  const unsigned long long leafIndexBytes = IndexBytes(c, leaves);
  bufferLength = branchVertexBytes + leafVertexBytes + branchIndexBytes + leafIndexBytes;
  bufferLength += DescribeImages(c, bufferLength, model);

  tinygltf::Node root;
  root.name = c.scene.name;
  model.nodes.push_back(root);
  const struct {
    const PartData* data;
    std::string name;
    int material;
    unsigned long long vertexOffset, indexOffset;
  } parts[] = {
      {&branches, BranchPartName(c.scene), 0, 0, branchVertexBytes + leafVertexBytes},
      {&leaves, LeafPartName(c.scene), 1, branchVertexBytes,
       branchVertexBytes + leafVertexBytes + branchIndexBytes},
  };
  for (const auto& part : parts) {
    tinygltf::Node node;
    node.name = part.name;
    if (part.data->records > 0) {
      tinygltf::Mesh mesh;
      mesh.name = part.name;
      mesh.primitives.push_back(
          AddPrimitive(model, c, *part.data, part.material, part.vertexOffset, part.indexOffset));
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

// glTF's JSON is UTF-8, and the texts a model takes from outside need not
// be: a tree named in a Latin-1 parameter file, a scene's or an image's file
// name, an option. Such a text is carried over as Latin-1's characters.
void CarryAsUtf8(std::string& text) {
  text = Utf8OrLatin1(text);
}

void CarryAsUtf8(tinygltf::Value& value) {
  if (value.IsString()) {
    CarryAsUtf8(value.Get<std::string>());
  } else if (value.IsArray()) {
    for (tinygltf::Value& item : value.Get<tinygltf::Value::Array>()) CarryAsUtf8(item);
  } else if (value.IsObject()) {
    for (auto& [key, item] : value.Get<tinygltf::Value::Object>()) CarryAsUtf8(item);
  }
}

// Every text of the model: its names, its generator and what its extras
// say of the scene and the options.
void CarryTextsAsUtf8(tinygltf::Model& model) {
  CarryAsUtf8(model.asset.generator);
  CarryAsUtf8(model.asset.extras);
  for (tinygltf::Node& node : model.nodes) CarryAsUtf8(node.name);
  for (tinygltf::Mesh& mesh : model.meshes) CarryAsUtf8(mesh.name);
  for (tinygltf::Material& material : model.materials) CarryAsUtf8(material.name);
  for (tinygltf::Image& image : model.images) CarryAsUtf8(image.name);
  for (tinygltf::Texture& texture : model.textures) CarryAsUtf8(texture.name);
  for (tinygltf::Scene& scene : model.scenes) CarryAsUtf8(scene.name);
}

// The model's JSON as tinygltf writes it (indented by indent spaces, or on
// one line for -1), with `buffer` for the one buffer, whose bytes tinygltf
// was not given. With no buffer it is tinygltf's own text, newline included.
std::string Json(tinygltf::Model model, const nlohmann::json& buffer, int indent) {
  CarryTextsAsUtf8(model);
  tinygltf::TinyGLTF gltf;
  std::ostringstream text;
  if (!gltf.WriteGltfSceneToStream(&model, text, indent >= 0, false)) {
    throw OutputError("tinygltf could not write the model");
  }
  if (model.buffers.empty()) return text.str();
  nlohmann::json json = nlohmann::json::parse(text.str());
  json["buffers"][0] = buffer;
  return json.dump(indent);
}

// Hands the buffer's bytes, in order, to the sink it is given: read anew
// from the scene each time, so no buffer is ever held.
using BufferStream = std::function<void(const ByteSink&)>;

void WriteGlb(const BufferStream& stream, MeshOutputFile& out, const tinygltf::Model& model,
              unsigned long long bufferLength) {
  std::string json = Json(model, nlohmann::json::object({{"byteLength", bufferLength}}), -1);
  glb::PadJson(json);
  const unsigned long long total = glb::GlbLength(json.size(), bufferLength);
  if (total > glb::kMostBytes) {
    throw OutputError(out.path + ": the mesh needs " + std::to_string(total) +
                      " bytes, more than a .glb file holds (4 GiB): use fewer --sides or "
                      "--leaf-sides, or --leaf=card");
  }
  // The buffer's length is a multiple of 4 already.
  Put(out, glb::GlbHead(json, bufferLength));
  if (bufferLength == 0) return;
  stream([&](const void* data, size_t size) { PutBytes(out, data, size); });
}

// Puts the buffer's base64 text into the file it is given.
using TextStream = std::function<void(MeshOutputFile&)>;

// The document is tinygltf's, indented by 2, with the buffer's URI at first
// only the data URI's header; the file is the document up to the header's
// end, the buffer's text, and the rest of the document.
void WriteEmbedded(const TextStream& text, MeshOutputFile& out, const tinygltf::Model& model,
                   unsigned long long bufferLength) {
  static constexpr std::string_view kHeader = "data:application/octet-stream;base64,";
  const std::string json = Json(
      model, nlohmann::json::object({{"byteLength", bufferLength}, {"uri", std::string(kHeader)}}),
      2);
  if (bufferLength == 0) {
    Put(out, json);
    return;
  }
  // Inside a JSON string every quote is escaped, so this text can only be
  // the key "uri" and the start of its value: the buffer's, the model's one
  // URI.
  const std::string uri = "\"uri\": \"" + std::string(kHeader);
  const size_t at = json.find(uri);
  if (at == std::string::npos || json.find(uri, at + 1) != std::string::npos) {
    throw OutputError("tinygltf wrote the buffer's URI where it was not expected");
  }
  const size_t split = at + uri.size();
  Put(out, std::string_view(json).substr(0, split));
  text(out);
  Put(out, std::string_view(json).substr(split));
  Put(out, "\n");  // tinygltf ends its text with a newline
}

}  // namespace

namespace {

template <class Record, class Make>
void Bound(const Conversion& c, const Record& record, BatchOutput& out, int part,
           const Piece& shape, Make make) {
  if (out.later) return;
  out.piece.resize(c.tessellation.room);
  try {
    make(record, out.piece.data());
  } catch (const SceneError&) {
    out.later = std::current_exception();
    return;
  }
  PartTally& tally = out.parts[part];
  for (uint32_t k = 0; k < shape.vertices; ++k) {
    for (int i = 0; i < 3; ++i) {
      tally.low[i] = std::min(tally.low[i], out.piece[k].position[i]);
      tally.high[i] = std::max(tally.high[i], out.piece[k].position[i]);
    }
  }
}

// The counts of a part, from the record counts and the branches' discs.
void Count(const Conversion& c, bool branch, const PartTally& bounds, PartData& part) {
  const Tessellation& t = c.tessellation;
  part.records = static_cast<unsigned long long>(branch ? c.scene.branches : c.scene.leaves);
  for (unsigned long long r = 0; r < part.records; ++r) {
    const Piece& shape = branch ? BranchPiece(c, r) : t.leaf;
    part.vertices += shape.vertices;
    part.triangles += shape.triangles.size();
  }
  for (int i = 0; i < 3; ++i) {
    part.low[i] = bounds.low[i];
    part.high[i] = bounds.high[i];
  }
}

}  // namespace

void BoundRecord(const Conversion& c, const ConeRecord& cone, BatchOutput& out) {
  const Tessellation& t = c.tessellation;
  Bound(c, cone, out, 0, t.branches[kNoDiscs], [&](const ConeRecord& record, Vertex* vertices) {
    BranchVertices(record, t, kNoDiscs, 0, vertices);
  });
}

void BoundRecord(const Conversion& c, const LeafRecord& leaf, BatchOutput& out) {
  const Tessellation& t = c.tessellation;
  Bound(c, leaf, out, 1, t.leaf,
        [&](const LeafRecord& record, Vertex* vertices) { LeafVertices(record, t, vertices); });
}

void WriteGltf(const Conversion& c, MeshOutputFile& out, bool binary) {
  // Counts and bounds first, from the reading that checked the scene or
  // from a reading of their own; each format reads the buffer anew.
  PartData branches, leaves;
  if (c.bounded) {
    if (c.beyondRange) std::rethrow_exception(c.beyondRange);
    Count(c, true, c.bounds[0], branches);
    Count(c, false, c.bounds[1], leaves);
  } else {
    StreamBuffer(c, branches, leaves, {});
  }
  unsigned long long bufferLength = 0;
  const tinygltf::Model model = Describe(c, branches, leaves, bufferLength);
  if (binary) {
    WriteGlb(
        [&](const ByteSink& sink) {
          PartData again[2];
          StreamBuffer(c, again[0], again[1], sink);
          StreamImages(c, sink);
        },
        out, model, bufferLength);
  } else {
    WriteEmbedded(
        [&](MeshOutputFile& text) {
          PartData again[2];
          StreamBuffer(c, again[0], again[1], {}, &text);
        },
        out, model, bufferLength);
  }
}

// Levels of detail: the root node <name> with the child <name>_LOD0, which
// names <name>_LOD1, <name>_LOD2 and the impostor <name>_LOD3 as its lower
// levels (MSFT_lod, with the share of the screen's height below which each
// level gives way to the next in its extras); each level one mesh of two
// primitives (branches, leaves), the impostor one of its quads, and the
// buffer laid out level after level as one level's is above, the impostor's
// image after the materials' own.
namespace {

// The screen coverage down to which each level is drawn; below the last the
// tree is not drawn at all. With the impostor, level 2 gives way to it at a
// few dozen pixels of a tree, and it is drawn down to a few.
constexpr double kScreenCoverage[kLevels] = {0.5, 0.2, 0.02};
constexpr double kImpostorCoverage[kLevels + 1] = {0.5, 0.2, 0.06, 0.01};
constexpr int kMostLevels = kLevels + 1;

struct LevelData {
  PartData parts[2];  // branches, leaves; the impostor's quads in the first
  // Each branch record's piece, found as its vertices are counted, for the
  // indices that follow from it (LevelPieceCode).
  std::vector<uint16_t> branchPieces;
};

// The impostor's quads as a level: their vertices, then their indices.
void StreamImpostor(const Conversion& c, const Levels& l, LevelData& data, const ByteSink& sink) {
  const Piece& shape = ImpostorPiece();
  Vertex vertices[8];
  WindColour wind[8];
  ImpostorVertices(l.impostor, c.tessellation.options.axes, vertices);
  ImpostorWindColours(wind);
  PartData& d = data.parts[0];
  for (const Vertex& v : vertices) {
    for (int i = 0; i < 3; ++i) {
      d.low[i] = std::min(d.low[i], v.position[i]);
      d.high[i] = std::max(d.high[i], v.position[i]);
    }
  }
  d.records = 1;
  d.vertices = shape.vertices;
  d.triangles = shape.triangles.size();
  // Where the vertices carry tangents (the drawn bark's), the quads' come
  // from their own faces, as every piece's do.
  Tangent tangents[8];
  if (HasTangents(c)) PieceTangents(vertices, shape, tangents);
  std::string bytes;
  SinkVertices(sink, vertices, c.wind ? wind : nullptr, HasTangents(c) ? tangents : nullptr,
               shape.vertices, bytes);
  std::string indices;
  const bool small = IndexSize(c, d.vertices) == 2;
  for (const Triangle& tri : shape.triangles) AppendCorners(indices, tri, 0, small);
  sink(indices.data(), indices.size());
  PadIndices(sink, indices.size());
}

// Reads the scene and counts the level's parts, their bounds and each
// branch record's piece; or, with sink, hands it the level's buffer bytes:
// its vertices from the reading, then its indices from the pieces counted.
// The records' vertices and the indices are made in batches on the
// conversion's threads, as the level's without levels are.
// A .gltf's buffer as text: where it goes, the bytes of the base64 groups
// that batches share, and where the level starts in the buffer, so that
// each batch's text is encoded on the thread that makes its bytes.
struct LevelText {
  MeshOutputFile* out;
  Base64Carry* carry;
  unsigned long long start;
};

void StreamLevel(const Conversion& c, const Levels& l, int level, LevelData& data,
                 const ByteSink& sink, const LevelText* text = nullptr) {
  if (level == kLevels) {
    StreamImpostor(
        c, l, data, sink ? sink : [](const void*, size_t) {});
    return;
  }
  const size_t room = LevelPieceRoom(c);
  const bool bytes = static_cast<bool>(sink);
  if (!bytes && level > 0) {
    data.branchPieces.assign(static_cast<size_t>(c.scene.branches), 0);
  }
  const auto put = [&](BatchOutput& out, int part, const Piece* shape, const ConeRecord* cone,
                       size_t record) {
    if (shape == nullptr) return;
    if (!bytes) {
      Tally(out.parts[part], out.piece.data(), *shape);
      return;
    }
    WindColour* wind = nullptr;
    if (c.wind) {
      thread_local std::vector<WindColour> colours;
      colours.resize(room);
      wind = colours.data();
      if (cone != nullptr) {
        BranchWindColours(*c.wind, record, *cone, *shape, wind);
      } else {
        LeafWindColours(*c.wind, record, *shape, wind);
      }
    }
    Tangent* tangents = nullptr;
    if (HasTangents(c)) {
      thread_local std::vector<Tangent> made;
      made.resize(room);
      PieceTangents(out.piece.data(), *shape, made.data());
      tangents = made.data();
    }
    Interleave(out.piece.data(), wind, tangents, shape->vertices, out.bytes);
  };
  RecordJob job;
  job.threads = c.threads;
  job.batchRecords = ConversionBatchRecords(c);
  job.branch = [&](const ConeRecord& cone, const RecordPlace& at, BatchOutput& out) {
    out.piece.resize(room);
    const Piece* shape = LevelBranch(c, l, level, at.record, cone, out.piece.data());
    // Each record's own element, whichever thread makes it.
    if (!bytes && level > 0) data.branchPieces[at.record] = LevelPieceCode(l, shape);
    put(out, 0, shape, &cone, at.record);
  };
  job.leaf = [&](const LeafRecord& leaf, const RecordPlace& at, BatchOutput& out) {
    out.piece.resize(room);
    put(out, 1, LevelLeaf(c, l, level, at.record, leaf, out.piece.data()), nullptr, at.record);
  };
  job.write = [&](BatchOutput& out) {
    if (!bytes) {
      AddTally(data.parts[0], out.parts[0]);
      AddTally(data.parts[1], out.parts[1]);
    } else if (text != nullptr) {
      PutEncoded(*text->out, *text->carry, out);
    } else if (!out.bytes.empty()) {
      sink(out.bytes.data(), out.bytes.size());
    }
  };
  if (text != nullptr) {
    // A batch's place in the buffer from the level's vertices before it,
    // both kinds in the scene's order.
    job.vertices = [&](bool leaf, size_t r) -> unsigned long long {
      const Piece* shape = LevelPieceOf(c, l, level, data.branchPieces, !leaf, r);
      return shape == nullptr ? 0 : shape->vertices;
    };
    job.finish = [&](BatchOutput& out, const RecordPlace& first) {
      EncodeInside(out, text->start + first.firstVertex * Stride(c));
    };
  }
  ReadInBatches([&](const RecordHandlers& h) { return ReadSceneAgain(c.sceneFile, h); }, job);
  if (!bytes) return;
  unsigned long long offset = (text != nullptr ? text->start : 0) +
                              (data.parts[0].vertices + data.parts[1].vertices) * Stride(c);

  // The indices of each part, a batch's first vertex from the vertices of
  // the pieces before it.
  for (const int part : {0, 1}) {
    const bool branch = part == 0;
    const bool small = IndexSize(c, data.parts[part].vertices) == 2;
    RecordJob indices = job;
    indices.vertices = [&](bool, size_t r) -> unsigned long long {
      const Piece* shape = LevelPieceOf(c, l, level, data.branchPieces, branch, r);
      return shape == nullptr ? 0 : shape->vertices;
    };
    indices.finish = nullptr;
    const auto records =
        static_cast<unsigned long long>(branch ? c.scene.branches : c.scene.leaves);
    const unsigned long long indexSize = small ? 2 : 4;
    std::vector<unsigned long long> starts;  // of each batch, in the buffer
    for (unsigned long long r = 0; r < records; ++r) {
      if (r % indices.batchRecords == 0) starts.push_back(offset);
      const Piece* shape =
          LevelPieceOf(c, l, level, data.branchPieces, branch, static_cast<size_t>(r));
      if (shape != nullptr) offset += shape->triangles.size() * 3 * indexSize;
    }
    if (offset % 4 != 0) offset += 4 - offset % 4;
    RunInBatches(records, indices,
                 [&](unsigned long long first, unsigned long long end, const RecordPlace& at,
                     BatchOutput& out) {
                   auto vertex = static_cast<uint32_t>(at.firstVertex);
                   for (unsigned long long r = first; r < end; ++r) {
                     const Piece* shape = LevelPieceOf(c, l, level, data.branchPieces, branch,
                                                       static_cast<size_t>(r));
                     if (shape == nullptr) continue;
                     for (const Triangle& tri : shape->triangles) {
                       AppendCorners(out.bytes, tri, vertex, small);
                     }
                     vertex += shape->vertices;
                   }
                   if (text != nullptr) EncodeInside(out, starts[first / indices.batchRecords]);
                 });
    PadIndices(sink, data.parts[part].triangles * 3 * indexSize);
  }
}

// Counts every level's parts and their bounds, and keeps each branch
// record's piece below level 0, from one reading of the scene.
void CountLevelsAtOnce(const Conversion& c, const Levels& l, LevelData (&levels)[kMostLevels]) {
  const size_t room = LevelPieceRoom(c);
  for (int level = 1; level < kLevels; ++level) {
    levels[level].branchPieces.assign(static_cast<size_t>(c.scene.branches), 0);
  }
  const auto tally = [](BatchOutput& out, int level, int part, const Piece* shape) {
    if (out.more.empty()) out.more.resize(2 * kLevels);
    if (shape != nullptr)
      Tally(out.more[static_cast<size_t>(2 * level + part)], out.piece.data(), *shape);
  };
  RecordJob job;
  job.threads = c.threads;
  job.batchRecords = ConversionBatchRecords(c);
  job.branch = [&](const ConeRecord& cone, const RecordPlace& at, BatchOutput& out) {
    out.piece.resize(room);
    for (int level = 0; level < kLevels; ++level) {
      const Piece* shape = LevelBranch(c, l, level, at.record, cone, out.piece.data());
      // Each record's own element, whichever thread makes it.
      if (level > 0) levels[level].branchPieces[at.record] = LevelPieceCode(l, shape);
      tally(out, level, 0, shape);
    }
  };
  job.leaf = [&](const LeafRecord& leaf, const RecordPlace& at, BatchOutput& out) {
    out.piece.resize(room);
    for (int level = 0; level < kLevels; ++level) {
      tally(out, level, 1, LevelLeaf(c, l, level, at.record, leaf, out.piece.data()));
    }
  };
  job.write = [&](BatchOutput& out) {
    if (out.more.empty()) return;
    for (int level = 0; level < kLevels; ++level) {
      for (int part = 0; part < 2; ++part) {
        AddTally(levels[level].parts[part], out.more[static_cast<size_t>(2 * level + part)]);
      }
    }
  };
  ReadInBatches([&](const RecordHandlers& h) { return ReadSceneAgain(c.sceneFile, h); }, job);
}

// Counts the levels: all at once, or, where a record's piece lies beyond
// single precision at some level, level after level, so that the error is
// the first of the first level that meets one, as it always was.
void CountLevels(const Conversion& c, const Levels& l, LevelData (&levels)[kMostLevels]) {
  const int count = LevelCount(l);
  try {
    CountLevelsAtOnce(c, l, levels);
  } catch (const SceneError&) {
    for (int level = 0; level < kLevels; ++level) {
      levels[level] = LevelData{};
      StreamLevel(c, l, level, levels[level], {});
    }
  }
  for (int level = kLevels; level < count; ++level) StreamLevel(c, l, level, levels[level], {});
}

unsigned long long LevelBytes(const Conversion& c, const LevelData& d) {
  unsigned long long n = 0;
  for (const PartData& p : d.parts) n += p.vertices * Stride(c) + IndexBytes(c, p);
  return n;
}

tinygltf::Model DescribeLevels(const Conversion& c, const Levels& l,
                               const LevelData (&levels)[kMostLevels],
                               unsigned long long& bufferLength) {
  tinygltf::Model model = ModelOfConversion(c);
  const int count = LevelCount(l);
  // The impostor's material, after the bark's and the leaf's.
  if (count > kLevels) model.materials.push_back(MakeMaterial(l.impostorMaterial, true));

  tinygltf::Node root;
  root.name = c.scene.name;
  model.nodes.push_back(root);
  unsigned long long offset = 0;
  for (int level = 0; level < count; ++level) {
    const LevelData& d = levels[level];
    const std::string name = LevelName(c.scene.name, level);
    unsigned long long vertexOffset = offset;
    unsigned long long indexOffset =
        offset + (d.parts[0].vertices + d.parts[1].vertices) * Stride(c);
    tinygltf::Mesh mesh;
    mesh.name = name;
    for (int part = 0; part < 2; ++part) {
      const PartData& p = d.parts[part];
      const unsigned long long vertexBytes = p.vertices * Stride(c);
      const unsigned long long indexBytes = IndexBytes(c, p);
      if (p.records > 0) {
        const int material = level == kLevels ? 2 : part;
        mesh.primitives.push_back(AddPrimitive(model, c, p, material, vertexOffset, indexOffset));
      }
      vertexOffset += vertexBytes;
      indexOffset += indexBytes;
    }
    tinygltf::Node node;
    node.name = name;
    if (!mesh.primitives.empty()) {
      node.mesh = static_cast<int>(model.meshes.size());
      model.meshes.push_back(mesh);
    }
    // Only level 0 hangs in the scene; it names the lower levels through
    // MSFT_lod, so a viewer that knows nothing of levels draws one tree.
    if (level == 0) model.nodes[0].children.push_back(static_cast<int>(model.nodes.size()));
    model.nodes.push_back(node);
    offset += LevelBytes(c, d);
  }
  tinygltf::Value::Array ids, coverage;
  for (int level = 1; level < count; ++level) ids.emplace_back(1 + level);
  if (count > kLevels) {
    for (const double share : kImpostorCoverage) coverage.emplace_back(share);
  } else {
    for (const double share : kScreenCoverage) coverage.emplace_back(share);
  }
  tinygltf::Node& top = model.nodes[1];
  top.extensions["MSFT_lod"] =
      tinygltf::Value(tinygltf::Value::Object{{"ids", tinygltf::Value(ids)}});
  top.extras =
      tinygltf::Value(tinygltf::Value::Object{{"MSFT_screencoverage", tinygltf::Value(coverage)}});
  model.extensionsUsed.emplace_back("MSFT_lod");
  offset += DescribeImages(c, offset, model);
  if (count > kLevels) offset += DescribeImage(l.impostorMaterial, 2, offset, model);
  bufferLength = offset;
  tinygltf::Scene scene;
  scene.name = c.scene.name;
  scene.nodes = {0};
  model.scenes.push_back(scene);
  model.defaultScene = 0;
  if (bufferLength > 0) model.buffers.emplace_back();
  return model;
}

}  // namespace

void WriteGltfLevels(const Conversion& c, const Levels& l, MeshOutputFile& out, bool binary) {
  LevelData levels[kMostLevels];
  const int count = LevelCount(l);
  CountLevels(c, l, levels);
  unsigned long long bufferLength = 0;
  const tinygltf::Model model = DescribeLevels(c, l, levels, bufferLength);
  const BufferStream stream = [&](const ByteSink& sink) {
    for (int level = 0; level < count; ++level) StreamLevel(c, l, level, levels[level], sink);
    StreamImages(c, sink);
    if (count > kLevels) StreamImage(l.impostorMaterial, sink);
  };
  if (binary) {
    WriteGlb(stream, out, model, bufferLength);
  } else {
    WriteEmbedded(
        [&](MeshOutputFile& text) {
          Base64Carry carry;
          const ByteSink carried = [&](const void* data, size_t size) {
            Carry(text, carry, static_cast<const char*>(data), size);
          };
          LevelText place{&text, &carry, 0};
          for (int level = 0; level < count; ++level) {
            StreamLevel(c, l, level, levels[level], carried, &place);
            place.start += LevelBytes(c, levels[level]);
          }
          StreamImages(c, carried);
          if (count > kLevels) StreamImage(l.impostorMaterial, carried);
          if (carry.held > 0) Put(text, tinygltf::base64_encode(carry.bytes, carry.held));
        },
        out, model, bufferLength);
  }
}

std::string GltfDocument(const Conversion& c, std::vector<unsigned char>& buffer) {
  PartData branches, leaves;
  const ByteSink keep = [&](const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    buffer.insert(buffer.end(), bytes, bytes + size);
  };
  StreamBuffer(c, branches, leaves, keep);
  StreamImages(c, keep);
  unsigned long long bufferLength = 0;
  const tinygltf::Model model = Describe(c, branches, leaves, bufferLength);
  return Json(model, nlohmann::json::object({{"byteLength", bufferLength}}), -1);
}

}  // namespace sylvaxis::mesh
