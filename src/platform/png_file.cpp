#include "platform/png_file.h"

#include <errno.h>

#ifndef SYLVAXIS_NO_PNG

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace sylvaxis {

namespace {

// libpng reports its own failures by a jump back into the function that
// called it; this wrapper keeps that jump inside a frame that owns nothing
// with a destructor. Returns false when libpng failed.
bool WritePng(std::FILE* file, const uint8_t* pixels, int width, int height,
              const std::array<uint8_t, 768>& palette) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // A libpng error in a later call returns here with setjmp giving nonzero, so the structures are
  // freed in one place. Both pointers are set before setjmp and left alone until the destroy call,
  // which keeps their values valid after the jump.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color entries[256];
  for (int i = 0; i < 256; ++i) {
    entries[i].red = palette[3 * i];
    entries[i].green = palette[3 * i + 1];
    entries[i].blue = palette[3 * i + 2];
  }
  png_set_PLTE(png, info, entries, 256);
  png_write_info(png, info);
  for (int row = 0; row < height; ++row) {
    png_write_row(png, pixels + static_cast<size_t>(row) * static_cast<size_t>(width));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::optional<FileFault> WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width,
                                         int height, const std::array<uint8_t, 768>& palette) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return FileFault{FileOperation::kCreate, errno};
  errno = 0;
  const bool encoded = WritePng(file, pixels, width, height, palette);
  // Saved before fclose, which may change errno. It can still be 0 when libpng fails for a reason
  // of its own, and EIO is reported then.
  const int writeError = errno;
  if (!encoded || std::ferror(file)) {
    std::fclose(file);
    return FileFault{FileOperation::kWrite, writeError != 0 ? writeError : EIO};
  }
  errno = 0;
  // Buffered bytes may be written out only here, so a full disk can first show up as a close
  // failure.
  if (std::fclose(file) != 0) return FileFault{FileOperation::kClose, errno != 0 ? errno : EIO};
  return std::nullopt;
}

}  // namespace sylvaxis

#else  // a build without libpng (the Studio's engine, which hands the frame over itself)

namespace sylvaxis {

// Fails with ENOSYS and leaves the file system untouched.
std::optional<FileFault> WriteIndexedPng(const std::string&, const uint8_t*, int, int,
                                         const std::array<uint8_t, 768>&) {
  return FileFault{FileOperation::kCreate, ENOSYS};
}

}  // namespace sylvaxis

#endif
