// The .glb container as a glTF reader takes it: the header and the chunks'
// headers in little-endian words, the JSON padded with spaces, and what is
// written read back.
#include "mesh/glb_container.h"

#include <gtest/gtest.h>

#include <string>

namespace sylvaxis::mesh::glb {
namespace {

const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

TEST(GlbContainer, TheHeadIsWhatAReaderTakesAndReadsBack) {
  std::string json = R"({"asset":{"version":"2.0"}})";
  PadJson(json);
  EXPECT_EQ(json.size() % 4, 0u);
  EXPECT_EQ(json.back(), ' ');
  // The smallest model: a header and its JSON chunk, spelt out byte by byte.
  EXPECT_EQ(GlbHead(json, 0), std::string("glTF\2\0\0\0\60\0\0\0\34\0\0\0JSON", 20) + json);
  // With a buffer, its chunk's header follows the JSON.
  const std::string head = GlbHead(json, 8);
  EXPECT_EQ(head.size(), 20 + json.size() + 8);
  EXPECT_EQ(head.substr(20 + json.size()), std::string("\10\0\0\0BIN\0", 8));
  const GlbHeader header = ReadGlbHeader(Bytes(head));
  EXPECT_TRUE(header.valid);
  EXPECT_EQ(header.length, GlbLength(json.size(), 8));
  EXPECT_EQ(header.length, head.size() + 8);
  const GlbChunk document = ReadGlbChunk(Bytes(head) + kHeaderSize);
  EXPECT_EQ(document.type, kJsonChunk);
  EXPECT_EQ(document.length, json.size());
  const GlbChunk binary = ReadGlbChunk(Bytes(head) + kHeaderSize + kChunkHeaderSize + json.size());
  EXPECT_EQ(binary.type, kBinChunk);
  EXPECT_EQ(binary.length, 8u);
  EXPECT_TRUE(binary.aligned());
  EXPECT_FALSE((GlbChunk{6, kBinChunk}.aligned()));
  // Another magic or version is not a .glb of glTF 2.0.
  for (const size_t at : {size_t{0}, size_t{4}}) {
    std::string other = head;
    other[at] = '\1';
    EXPECT_FALSE(ReadGlbHeader(Bytes(other)).valid) << at;
  }
}

}  // namespace
}  // namespace sylvaxis::mesh::glb
