// The one loop that writes a buffer whole, for every file and stream of the
// run: the console, the report, the part files and the scene, the terminal's
// picture, the tools' outputs. Each caller maps a failure to its own ending.
#pragma once

#include <cstddef>

namespace sylvaxis {

// Writes all `size` bytes of `data` to `fd`, going on after a signal
// (EINTR), after a partial write, and, on a descriptor that would block
// (EAGAIN), once it can take more. Returns 0 when all were written, else the
// system's error number of the failure; a write that takes nothing and
// reports no error is a full disk (ENOSPC). `written`, when given, is the
// count of bytes that reached the file either way. Async-signal-safe: no
// allocation, no lock, nothing but write and poll.
int WriteWhole(int fd, const void* data, size_t size, size_t* written = nullptr);

}  // namespace sylvaxis
