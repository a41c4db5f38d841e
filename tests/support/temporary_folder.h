// The system's temporary folder (TMPDIR) pointed at a folder of the test's
// while the value lives, to see what a library call leaves there.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace sylvaxis::testing {

class TemporaryFolderAt {
 public:
  explicit TemporaryFolderAt(const std::string& path) {
    if (const char* was = getenv("TMPDIR")) previous_ = was;
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~TemporaryFolderAt() {
    if (previous_) {
      setenv("TMPDIR", previous_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  TemporaryFolderAt(const TemporaryFolderAt&) = delete;
  TemporaryFolderAt& operator=(const TemporaryFolderAt&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace sylvaxis::testing
