// The three views as the PNG file of the program's snapshot: the preview's
// palette indexes through its own PNG writer, so that the bytes are the
// program's.
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "api/api_result.h"
#include "platform/picture.h"
#include "platform/png_file.h"
#include "preview/palette.h"

namespace sylvaxis::api {

std::vector<uint8_t> FramePng(const uint8_t* pixels) {
  const PrivateFolder folder;
  const std::string path = folder.path() + "/views.png";
  if (auto fault =
          WriteIndexedPng(path, pixels, kScreenWidth, kScreenHeight, Palette8(BuildPalette()))) {
    throw std::system_error(fault->error, std::generic_category(), "cannot write " + path);
  }
  return ReadBack(path);
}

}  // namespace sylvaxis::api

extern "C" {

SYLVAXIS_API const uint8_t* sylvaxis_result_frame_png(const sylvaxis_result* result,
                                                      size_t* length) {
  const bool drawn = result != nullptr && !result->png.empty();
  if (length != nullptr) *length = drawn ? result->png.size() : 0;
  return drawn ? result->png.data() : nullptr;
}

}  // extern "C"
