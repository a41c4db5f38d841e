// The files a library call's result holds, read back through the header's
// accessors, for the tests of libsylvaxis's calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sylvaxis.h"

namespace sylvaxis::testing {

using ResultFiles = std::vector<std::pair<std::string, std::string>>;

// Each file's name and bytes, in the result's order.
inline ResultFiles FilesOf(const sylvaxis_result* result) {
  ResultFiles files;
  for (size_t i = 0; i < sylvaxis_result_file_count(result); ++i) {
    const char* name = nullptr;
    const uint8_t* data = nullptr;
    size_t length = 0;
    EXPECT_EQ(sylvaxis_result_file(result, i, &name, &data, &length), SYLVAXIS_OK);
    files.emplace_back(name, std::string(reinterpret_cast<const char*>(data), length));
  }
  return files;
}

}  // namespace sylvaxis::testing
