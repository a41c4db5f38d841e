#include "ending/file_errors.h"

#include <errno.h>
#include <gtest/gtest.h>

namespace sylvaxis {
namespace {

struct ErrorRow {
  const char* name;
  int error;
  // The report's code for a create, open, read, write and close, in order.
  int codes[5];
};

constexpr FileOperation kOperations[] = {FileOperation::kCreate, FileOperation::kOpen,
                                         FileOperation::kRead, FileOperation::kWrite,
                                         FileOperation::kClose};

// Every system error the mapping names, and some it does not: the codes are
// spelt out, not taken from the constants, so a wrong constant shows too.
TEST(FileErrors, EachSystemErrorGivesItsCodeForEachOperation) {
  const ErrorRow rows[] = {
      {"ENOENT: a path, not a file, is missing when creating", ENOENT, {3, 2, 2, 2, 2}},
      {"ENOTDIR", ENOTDIR, {3, 3, 3, 3, 3}},
      {"ENAMETOOLONG", ENAMETOOLONG, {3, 3, 3, 3, 3}},
      {"ELOOP", ELOOP, {3, 3, 3, 3, 3}},
      {"EMFILE", EMFILE, {4, 4, 4, 4, 4}},
      {"ENFILE", ENFILE, {4, 4, 4, 4, 4}},
      {"EACCES", EACCES, {5, 5, 5, 5, 5}},
      {"EPERM", EPERM, {5, 5, 5, 5, 5}},
      {"EISDIR", EISDIR, {5, 5, 5, 5, 5}},
      {"EEXIST", EEXIST, {5, 5, 5, 5, 5}},
      {"ETXTBSY", ETXTBSY, {5, 5, 5, 5, 5}},
      {"EBADF", EBADF, {5, 5, 5, 5, 5}},
      {"ENOSPC", ENOSPC, {101, 101, 101, 101, 101}},
      {"EDQUOT", EDQUOT, {101, 101, 101, 101, 101}},
      {"EFBIG", EFBIG, {101, 101, 101, 101, 101}},
      {"EROFS: write-protected", EROFS, {150, 150, 150, 150, 150}},
      {"ENXIO: not ready", ENXIO, {152, 152, 152, 152, 152}},
      {"ENODEV: not ready", ENODEV, {152, 152, 152, 152, 152}},
      {"EIO: a write fault on writing, a read fault otherwise", EIO, {161, 161, 161, 160, 161}},
      {"EINVAL: a general failure", EINVAL, {162, 162, 162, 162, 162}},
      {"EAGAIN: a general failure", EAGAIN, {162, 162, 162, 162, 162}},
      {"no error number at all", 0, {162, 162, 162, 162, 162}},
  };
  for (const ErrorRow& row : rows) {
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(RuntimeErrorCodeFor(kOperations[i], row.error), row.codes[i])
          << row.name << ", operation " << i;
    }
    EXPECT_EQ(RuntimeErrorCodeForWrite(row.error), row.codes[3]) << row.name;
  }
}

}  // namespace
}  // namespace sylvaxis
