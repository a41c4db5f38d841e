// The .glb container: a 12-byte header ("glTF", version 2, the file's
// length), then chunks, each an 8-byte header (its length, its type) and
// its bytes, every length a multiple of 4. The first chunk is the JSON
// document, padded with spaces; the second, when the model has a buffer,
// its bytes, padded with zeros. Every word is little-endian.
//
// The one statement of that layout: sylvaxis-mesh's two .glb writers, the
// forest's forest.glb, and the readers (the forest's check of a tree's mesh
// and its reading of it) all write and read it through these.
//
// Constants and inline functions alone: sylvaxis-forest reads it without
// linking the converter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sylvaxis::mesh::glb {

inline constexpr uint32_t kMagic = 0x46546C67;  // "glTF"
inline constexpr uint32_t kVersion = 2;
inline constexpr uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
inline constexpr uint32_t kBinChunk = 0x004E4942;   // "BIN\0"
inline constexpr uint64_t kAlignment = 4;           // of every chunk's length
inline constexpr char kJsonPadding = ' ';
inline constexpr char kBinPadding = '\0';
inline constexpr uint64_t kHeaderSize = 12;
inline constexpr uint64_t kChunkHeaderSize = 8;
// The most bytes a .glb holds: its length is one 32-bit word.
inline constexpr uint64_t kMostBytes = UINT32_MAX;

// The padding that brings a chunk of `length` bytes to the alignment.
constexpr uint64_t PaddingOf(uint64_t length) {
  return (kAlignment - length % kAlignment) % kAlignment;
}

// Pads a JSON document to be the JSON chunk's bytes.
inline void PadJson(std::string& json) {
  json.append(PaddingOf(json.size()), kJsonPadding);
}

// The length of a file of a JSON chunk of `jsonLength` bytes and, unless
// `binLength` is 0, a binary chunk of `binLength` bytes (both padded).
constexpr uint64_t GlbLength(uint64_t jsonLength, uint64_t binLength) {
  return kHeaderSize + kChunkHeaderSize + jsonLength +
         (binLength > 0 ? kChunkHeaderSize + binLength : 0);
}

inline void PutWord(std::string& bytes, uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((word >> (8 * i)) & 0xFF);
}

// Everything of a .glb before its binary chunk's bytes: the header, the
// JSON chunk (`json` already padded) and, unless `binLength` is 0, the
// binary chunk's header. The file's length must be at most kMostBytes, and
// `binLength` a multiple of 4.
inline std::string GlbHead(std::string_view json, uint64_t binLength) {
  std::string head;
  head.reserve(kHeaderSize + 2 * kChunkHeaderSize + json.size());
  PutWord(head, kMagic);
  PutWord(head, kVersion);
  PutWord(head, static_cast<uint32_t>(GlbLength(json.size(), binLength)));
  PutWord(head, static_cast<uint32_t>(json.size()));
  PutWord(head, kJsonChunk);
  head += json;
  if (binLength > 0) {
    PutWord(head, static_cast<uint32_t>(binLength));
    PutWord(head, kBinChunk);
  }
  return head;
}

// The little-endian word at `at`.
inline uint32_t WordAt(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

struct GlbHeader {
  uint32_t length = 0;  // of the whole file
  bool valid = false;   // "glTF" and version 2
};

// The header in the kHeaderSize bytes at `at`.
inline GlbHeader ReadGlbHeader(const unsigned char* at) {
  return {WordAt(at + 8), WordAt(at) == kMagic && WordAt(at + 4) == kVersion};
}

struct GlbChunk {
  uint32_t length = 0;  // of its bytes, after its header
  uint32_t type = 0;
  bool aligned() const { return length % kAlignment == 0; }
};

// The chunk's header in the kChunkHeaderSize bytes at `at`.
inline GlbChunk ReadGlbChunk(const unsigned char* at) {
  return {WordAt(at), WordAt(at + 4)};
}

}  // namespace sylvaxis::mesh::glb
