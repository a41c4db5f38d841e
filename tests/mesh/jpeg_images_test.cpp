#include "mesh/texture/jpeg_images.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace sylvaxis::mesh {
namespace {

// A small JPEG encoded by libjpeg itself: baseline, or progressive (whose
// decoding keeps every coefficient of the image).
std::vector<unsigned char> Encoded(bool progressive) {
  constexpr int kWidth = 48, kHeight = 32;
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(kWidth * 3);
  while (info.next_scanline < kHeight) {
    for (int x = 0; x < kWidth; ++x) {
      row[x * 3] = static_cast<unsigned char>(90 + (x * 7 + info.next_scanline * 3) % 40);
      row[x * 3 + 1] = 60;
      row[x * 3 + 2] = 30;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<unsigned char> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// The frame header's height and width, set to 65,000 each: a file of a few
// hundred bytes that claims 4.2 gigapixels.
std::vector<unsigned char> Inflated(std::vector<unsigned char> bytes) {
  for (size_t i = 2; i + 9 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
      bytes[i + 5] = bytes[i + 7] = 0xFD;
      bytes[i + 6] = bytes[i + 8] = 0xE8;
      return bytes;
    }
  }
  return {};
}

// Whole files are taken with their size; a file cut short, a file whose
// scan ends early, one that is no JPEG, and a progressive one whose header
// claims more pixels than the decoder's memory may hold are refused, each
// saying why.
TEST(JpegImages, OnlyWholeJpegFilesWithinLimitsAreTaken) {
  const std::vector<unsigned char> baseline = Encoded(false), progressive = Encoded(true);
  JpegFacts facts;
  std::string why;
  for (const auto* whole : {&baseline, &progressive}) {
    ASSERT_TRUE(CheckJpeg(*whole, facts, why)) << why;
    EXPECT_EQ(facts.width, 48u);
    EXPECT_EQ(facts.height, 32u);
  }
  std::vector<unsigned char> damaged = baseline;
  // An end-of-image marker inside the scan's data.
  damaged[damaged.size() - 12] = 0xFF;
  damaged[damaged.size() - 11] = 0xD9;
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
  } refused[] = {
      {"cut short",
       std::vector<unsigned char>(baseline.begin(), baseline.begin() + baseline.size() / 2)},
      {"ended inside its scan", damaged},
      {"no JPEG", std::vector<unsigned char>{'G', 'I', 'F', '8', '9', 'a'}},
      {"progressive, 65,000 pixels square", Inflated(progressive)},
  };
  for (const auto& r : refused) {
    why.clear();
    const bool taken = CheckJpeg(r.bytes, facts, why);
    EXPECT_FALSE(taken) << r.name;
    EXPECT_FALSE(why.empty()) << r.name;
  }
}

}  // namespace
}  // namespace sylvaxis::mesh
