// Writing a picture of palette indexes as an 8-bit indexed-colour PNG.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "ending/file_errors.h"

namespace sylvaxis {

// The failing file operation and its errno.
struct FileFault {
  FileOperation operation;
  int error;
};

// Writes `width` x `height` indexes, row-major, as an 8-bit indexed PNG
// whose palette is the 256 RGB entries of `palette` (8-bit components, red,
// green, blue). Replaces any file at `path`.
std::optional<FileFault> WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width,
                                         int height, const std::array<uint8_t, 768>& palette);

}  // namespace sylvaxis
