// A mesh file written under a temporary name beside its own and renamed at
// the end, so no partial mesh ever stands under the asked name: a failure,
// or Ctrl-C, SIGTERM or SIGHUP, removes the temporary file instead.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sylvaxis::mesh {

struct OutputFile {
  std::string path;       // the asked name
  std::string temporary;  // where it is written until CommitOutput
  int fd = -1;
  std::vector<char> buffer;
  size_t held = 0;
  unsigned long long written = 0;  // bytes put so far
};

// A failed create, write, close or rename: the message names the file.
struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Creates the temporary file in the folder of path, with the permissions a
// new file of that name would get.
void CreateOutput(OutputFile& out, const std::string& path);

void Put(OutputFile& out, std::string_view text);
void PutBytes(OutputFile& out, const void* data, size_t size);

// Writes out what is held, closes the file and renames it to its own name.
void CommitOutput(OutputFile& out);

// Removes the temporary file, if there is one; never throws.
void DiscardOutput(OutputFile& out);

}  // namespace sylvaxis::mesh
