// --compress: the .glb's buffer through meshoptimizer's codecs, as
// EXT_meshopt_compression describes them, behind the same document as the
// plain .glb's.
//
// Each part's interleaved vertices become three streams, each encoded on its
// own: positions and texture coordinates in the exponential filter (floats
// with a mantissa of a few bits, a shared exponent per vertex), normals in
// the octahedral filter as 8-bit normalized bytes (which is what needs
// KHR_mesh_quantization); the wind data and the tangents, when the vertices
// carry them, a stream each through the vertex codec alone, losslessly;
// indices go through the index codec. The decoded
// streams live in a second buffer that has no bytes of its own (the
// extension's fallback), so a reader without the decoder refuses the file
// instead of drawing noise: both extensions are required.
//
// Unlike the plain writer, this one holds the whole buffer (raw and encoded)
// in memory: the codecs take a stream at once. It is linked only into the
// native sylvaxis-mesh, never into the Studio's engine.
#include "mesh/compress/gltf_compressed.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "mesh/glb_container.h"
#include "mesh/mesh_writers.h"

namespace sylvaxis::mesh {

namespace {

using nlohmann::json;

constexpr int kPositionBits = 16;  // of mantissa: 1/65536 of the largest coordinate
constexpr int kTexcoordBits = 14;
constexpr int kNormalBits = 8;
constexpr int kByte = 5120;
constexpr int kUnsignedShort = 5123;

void Align(std::vector<unsigned char>& bytes) {
  bytes.resize((bytes.size() + 3) / 4 * 4, 0);
}

struct Writer {
  std::vector<unsigned char> bin;        // the encoded streams, the file's BIN chunk
  unsigned long long fallbackBytes = 0;  // the decoded streams' length
  json views = json::array();

  // Encodes one stream; returns its view's index.
  int Add(const void* data, size_t count, size_t stride, const char* mode, const char* filter,
          int target) {
    std::vector<unsigned char> encoded;
    size_t size = 0;
    if (std::string(mode) == "TRIANGLES") {
      // 16-bit indices (--small-indices) stay 16-bit: the codec takes either.
      encoded.resize(meshopt_encodeIndexBufferBound(count, count));
      size = stride == 2 ? meshopt_encodeIndexBuffer(encoded.data(), encoded.size(),
                                                     static_cast<const uint16_t*>(data), count)
                         : meshopt_encodeIndexBuffer(encoded.data(), encoded.size(),
                                                     static_cast<const unsigned int*>(data), count);
    } else {
      encoded.resize(meshopt_encodeVertexBufferBound(count, stride));
      size = meshopt_encodeVertexBuffer(encoded.data(), encoded.size(), data, count, stride);
    }
    if (size == 0) throw OutputError("meshoptimizer could not encode a stream");
    json ext = {{"buffer", 0},          {"byteOffset", bin.size()}, {"byteLength", size},
                {"byteStride", stride}, {"count", count},           {"mode", mode}};
    if (filter) ext["filter"] = filter;
    bin.insert(bin.end(), encoded.begin(), encoded.begin() + static_cast<long>(size));
    Align(bin);
    json view = {{"buffer", 1},
                 {"byteOffset", fallbackBytes},
                 {"byteLength", count * stride},
                 {"target", target},
                 {"extensions", {{"EXT_meshopt_compression", ext}}}};
    if (target == 34962) view["byteStride"] = stride;
    fallbackBytes += (count * stride + 3) / 4 * 4;
    views.push_back(view);
    return static_cast<int>(views.size()) - 1;
  }
};

// The materials' images, as they are, into the file's own buffer: their
// views point at the plain buffer, which is not written.
void KeepImages(json& doc, const std::vector<unsigned char>& raw, Writer& w) {
  if (!doc.contains("images")) return;
  for (json& image : doc["images"]) {
    const json& plain = doc["bufferViews"][image["bufferView"].get<int>()];
    const size_t at = plain.value("byteOffset", size_t{0});
    const size_t length = plain["byteLength"].get<size_t>();
    json view = {{"buffer", 0}, {"byteOffset", w.bin.size()}, {"byteLength", length}};
    w.bin.insert(w.bin.end(), raw.begin() + static_cast<long>(at),
                 raw.begin() + static_cast<long>(at + length));
    Align(w.bin);
    image["bufferView"] = w.views.size();
    w.views.push_back(view);
  }
}

}  // namespace

void WriteCompressedGlb(const Conversion& c, MeshOutputFile& out) {
  std::vector<unsigned char> raw;
  json doc = json::parse(GltfDocument(c, raw));
  Writer w;
  if (doc.contains("meshes")) {
    for (json& mesh : doc["meshes"]) {
      for (json& primitive : mesh["primitives"]) {
        json& attributes = primitive["attributes"];
        json& position = doc["accessors"][attributes["POSITION"].get<int>()];
        const json& plain = doc["bufferViews"][position["bufferView"].get<int>()];
        const size_t count = position["count"].get<size_t>();
        const size_t stride = plain.value("byteStride", sizeof(Vertex));
        const unsigned char* first = raw.data() + plain.value("byteOffset", size_t{0});

        std::vector<float> positions(count * 3), texcoords(count * 2), normals(count * 4, 0.0f);
        for (size_t k = 0; k < count; ++k) {
          Vertex vertex;
          std::memcpy(&vertex, first + k * stride, sizeof vertex);
          std::memcpy(&positions[k * 3], vertex.position, 12);
          std::memcpy(&texcoords[k * 2], vertex.uv, 8);
          std::memcpy(&normals[k * 4], vertex.normal, 12);
        }
        // The wind data, after the vertex in the plain buffer: each of its
        // attributes a stream of its own through the vertex codec alone, so
        // that it decodes to the same floats (a branch's pivot and phase
        // repeat from vertex to vertex, which the codec takes nearly for
        // nothing).
        for (auto& [name, index] : attributes.items()) {
          json& accessor = doc["accessors"][index.get<int>()];
          const size_t at = accessor.value("byteOffset", size_t{0});
          if (at < sizeof(Vertex)) continue;
          const size_t width = accessor["type"] == "VEC4" ? 16 : 8;
          std::vector<unsigned char> stream(count * width);
          for (size_t k = 0; k < count; ++k) {
            std::memcpy(&stream[k * width], first + k * stride + at, width);
          }
          accessor["bufferView"] = w.Add(stream.data(), count, width, "ATTRIBUTES", nullptr, 34962);
          accessor.erase("byteOffset");
        }
        std::vector<uint32_t> exp(count * 3);
        meshopt_encodeFilterExp(exp.data(), count, 12, kPositionBits, positions.data());
        // The bounds are the decoded positions', as a reader sees them.
        std::vector<uint32_t> decoded = exp;
        meshopt_decodeFilterExp(decoded.data(), count, 12);
        float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        for (size_t k = 0; k < count; ++k) {
          for (int i = 0; i < 3; ++i) {
            float v;
            std::memcpy(&v, &decoded[k * 3 + i], 4);
            low[i] = std::min(low[i], v);
            high[i] = std::max(high[i], v);
          }
        }
        position["bufferView"] = w.Add(exp.data(), count, 12, "ATTRIBUTES", "EXPONENTIAL", 34962);
        position["min"] = {low[0], low[1], low[2]};
        position["max"] = {high[0], high[1], high[2]};
        position.erase("byteOffset");

        std::vector<uint32_t> uv(count * 2);
        meshopt_encodeFilterExp(uv.data(), count, 8, kTexcoordBits, texcoords.data());
        json& texcoord = doc["accessors"][attributes["TEXCOORD_0"].get<int>()];
        texcoord["bufferView"] = w.Add(uv.data(), count, 8, "ATTRIBUTES", "EXPONENTIAL", 34962);
        texcoord.erase("byteOffset");

        std::vector<int8_t> oct(count * 4);
        meshopt_encodeFilterOct(oct.data(), count, 4, kNormalBits, normals.data());
        json& normal = doc["accessors"][attributes["NORMAL"].get<int>()];
        normal["bufferView"] = w.Add(oct.data(), count, 4, "ATTRIBUTES", "OCTAHEDRAL", 34962);
        normal["componentType"] = kByte;
        normal["normalized"] = true;
        normal.erase("byteOffset");

        json& index = doc["accessors"][primitive["indices"].get<int>()];
        const json& plainIndices = doc["bufferViews"][index["bufferView"].get<int>()];
        const unsigned char* indices = raw.data() + plainIndices.value("byteOffset", size_t{0});
        const size_t indexSize = index["componentType"].get<int>() == kUnsignedShort ? 2 : 4;
        index["bufferView"] =
            w.Add(indices, index["count"].get<size_t>(), indexSize, "TRIANGLES", nullptr, 34963);
        index.erase("byteOffset");
      }
    }
    KeepImages(doc, raw, w);
    doc["bufferViews"] = w.views;
    doc["buffers"] =
        json::array({{{"byteLength", w.bin.size()}},
                     {{"byteLength", w.fallbackBytes},
                      {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}}});
    const json extensions = {"EXT_meshopt_compression", "KHR_mesh_quantization"};
    // Beside those the document uses already (KHR_texture_transform).
    json used = doc.value("extensionsUsed", json::array());
    for (const json& name : extensions) used.push_back(name);
    doc["extensionsUsed"] = used;
    doc["extensionsRequired"] = extensions;
  }
  std::vector<unsigned char>().swap(raw);

  std::string text = doc.dump(-1);
  glb::PadJson(text);
  const unsigned long long total = glb::GlbLength(text.size(), w.bin.size());
  if (total > glb::kMostBytes) {
    throw OutputError(out.path + ": the compressed mesh needs " + std::to_string(total) +
                      " bytes, more than a .glb file holds (4 GiB)");
  }
  Put(out, glb::GlbHead(text, w.bin.size()));
  if (w.bin.empty()) return;
  PutBytes(out, w.bin.data(), w.bin.size());
}

}  // namespace sylvaxis::mesh
