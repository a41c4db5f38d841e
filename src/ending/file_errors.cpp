/*
 * Turns errno values into runtime error codes, the operation mattering only for ENOENT and EIO,
 * and ignores SIGPIPE so that a broken pipe arrives here as EPIPE.
 */
#include "ending/file_errors.h"

#include <errno.h>

#include <csignal>

#include "ending/runtime_error.h"

namespace sylvaxis {

int RuntimeErrorCodeFor(FileOperation operation, int error) {
  switch (error) {
    case ENOENT:
      // Creating needs no existing file, so ENOENT then means a missing folder on the path.
      return operation == FileOperation::kCreate ? kErrorPathNotFound : kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
    case EBADF:
      return kErrorAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrorDiskFull;
    case EROFS:
      return kErrorDeviceFault + 0;
    case ENXIO:
    case ENODEV:
      return kErrorDeviceFault + 2;
    case EPIPE:  // the reader of a pipe has gone: the write cannot be taken
      return kErrorDeviceFault + 10;
    case EIO:
      // A failed write gives 150 + 10 = 160; every other operation, closing included, gives 161.
      return kErrorDeviceFault + (operation == FileOperation::kWrite ? 10 : 11);
    default:
      return kErrorDeviceFault + 12;
  }
}

void IgnoreBrokenPipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace sylvaxis
