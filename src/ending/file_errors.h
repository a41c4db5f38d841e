// How the system's error numbers (errno) become the codes of the runtime
// error report. One table, in file_errors.cpp, owns the mapping:
//
//   errno                              create/open  read/write/close
//   ENOENT                             3 (create)   2
//                                      2 (open)
//   ENOTDIR, ENAMETOOLONG, ELOOP       3            3
//   EMFILE, ENFILE                     4            4
//   EACCES, EPERM, EISDIR, EEXIST,
//   ETXTBSY, EBADF                     5            5
//   ENOSPC, EDQUOT, EFBIG              101          101
//   EROFS (write-protected)            150          150
//   ENXIO, ENODEV (not ready)          152          152
//   EPIPE (a pipe's reader has gone)   160
//   EIO                                160 on write, 161 on read or open
//   anything else                      162 (general failure)
//
// The device codes are 150 plus the device error numbers of the original
// platform: 0 write-protected, 2 not ready, 10 write fault, 11 read fault,
// 12 general failure.
#pragma once

namespace sylvaxis {

enum class FileOperation { kCreate, kOpen, kRead, kWrite, kClose };

int RuntimeErrorCodeFor(FileOperation operation, int error);

inline int RuntimeErrorCodeForWrite(int error) {
  return RuntimeErrorCodeFor(FileOperation::kWrite, error);
}

// A write to a pipe whose reader has gone then fails with EPIPE, and is
// reported like any other file fault, instead of SIGPIPE ending the run
// silently with the terminal still taken.
void IgnoreBrokenPipes();

}  // namespace sylvaxis
