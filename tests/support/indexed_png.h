// An 8-bit indexed PNG read back, for the tests of the pictures the preview
// writes: its size, its palette and its indexes.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace sylvaxis::testing {

struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> palette;  // 3 bytes per entry
  std::vector<uint8_t> pixels;   // row-major indexes
};

// libpng reports its own failures by a jump back into the function that
// called it; this keeps that jump inside a frame that owns nothing with a
// destructor. Returns false when libpng failed or the picture is not 8-bit
// indexed.
inline bool ReadIndexedPngFile(std::FILE* file, IndexedPicture& picture) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  bool indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
                 png_get_bit_depth(png, info) == 8 &&
                 png_get_interlace_type(png, info) == PNG_INTERLACE_NONE;
  png_colorp entries = nullptr;
  int count = 0;
  if (!indexed || png_get_PLTE(png, info, &entries, &count) == 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  picture.width = static_cast<int>(png_get_image_width(png, info));
  picture.height = static_cast<int>(png_get_image_height(png, info));
  for (int i = 0; i < count; ++i) {
    picture.palette.push_back(entries[i].red);
    picture.palette.push_back(entries[i].green);
    picture.palette.push_back(entries[i].blue);
  }
  const size_t width = static_cast<size_t>(picture.width);
  picture.pixels.resize(width * static_cast<size_t>(picture.height));
  for (int row = 0; row < picture.height; ++row) {
    png_read_row(png, picture.pixels.data() + static_cast<size_t>(row) * width, nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// The picture at `path`; nullopt when the file cannot be read or is not an
// 8-bit indexed PNG.
inline std::optional<IndexedPicture> ReadIndexedPng(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  IndexedPicture picture;
  const bool read = ReadIndexedPngFile(file, picture);
  std::fclose(file);
  if (!read) return std::nullopt;
  return picture;
}

}  // namespace sylvaxis::testing
