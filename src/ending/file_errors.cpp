#include "ending/file_errors.h"

#include <errno.h>

#include "ending/runtime_error.h"

namespace sylvaxis {

int RuntimeErrorCodeFor(FileOperation operation, int error) {
  switch (error) {
    case ENOENT:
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
    case EIO:
      return kErrorDeviceFault + (operation == FileOperation::kWrite ? 10 : 11);
    default:
      return kErrorDeviceFault + 12;
  }
}

}  // namespace sylvaxis
