// A tree's files read back from the forest's folder, which others share: a
// FIFO at a tree's name would hold an ordinary open until a writer comes
// (for good), and a device such as /dev/zero would never end. Each file is
// opened without waiting and read only when a regular file stands there
// (a link is followed to one); anything else counts as a file that is not
// there, so its tree is missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace sylvaxis::forest {

// The regular file at `path`, open for reading, and its size.
struct RegularFile {
  int fd = -1;  // -1 when no regular file could be opened there
  uint64_t size = 0;
};

// Opens `path` without waiting; `fd` is -1 when it is not a regular file or
// cannot be opened. The caller closes `fd`.
RegularFile OpenRegularFile(const std::filesystem::path& path);

// Reads exactly `size` bytes at `offset`; false when the file ends before,
// or on a read error.
bool ReadAt(int fd, uint64_t offset, void* into, size_t size);

// The whole of the regular file at `path`; false when none stands there or
// it cannot be read.
bool ReadRegularFile(const std::filesystem::path& path, std::string& bytes);

}  // namespace sylvaxis::forest
