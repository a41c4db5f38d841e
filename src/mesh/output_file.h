// A mesh file written under a temporary name beside the file it replaces and
// renamed over it at the end, so no partial mesh ever stands there: a
// failure, or Ctrl-C, SIGTERM or SIGHUP, removes the temporary file instead.
// Ctrl-C then ends the run as it ends sylvaxis ("^C", exit code 255), the
// other two by the signal.
//
// The file replaced is the asked name's, or, where links stand at the name,
// the file they lead to (OutputTargetOf): the links stay. A device, a pipe or
// a terminal, named or behind a link, is written in place, as a copy to it
// is, with no temporary file.
//
// A temporary file beside OUT is named .OUT.sylvaxis-mesh.PID.XXXXXX (PID
// the run's process, XXXXXX what mkstemp makes unique) and is locked (flock)
// while the run lives. A run killed outright (kill -9, a power cut) cannot
// remove its own, so each run first removes the leftovers beside the file it
// replaces: names of exactly that pattern, plain files (never a link) of
// this user, whose process is gone and whose lock is free.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sylvaxis::mesh {

struct MeshOutputFile {
  std::string path;       // the asked name
  std::string target;     // the file replaced; empty where path is written in place
  std::string temporary;  // where it is written until CommitOutput
  int fd = -1;
  std::vector<char> buffer;
  size_t held = 0;
  unsigned long long written = 0;  // bytes put so far
  unsigned long long inFile = 0;   // bytes in the file so far
  unsigned long long handed = 0;   // bytes handed to the disk so far
};

// A failed create, write, close or rename: the message names the file.
struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Sets the handlers of Ctrl-C, SIGTERM and SIGHUP, which remove every
// temporary file that stands: the program's, before its run. Without them
// (a library's runs) the temporary files are the run's own to remove, and
// the signals the host's.
void InstallStopHandlers();

// Creates the temporary file in the folder of the file path replaces, with
// the permissions a new file of that name would get; or opens what path
// names for writing in place.
void CreateOutput(MeshOutputFile& out, const std::string& path);

// The name the temporary files of an output named path are made beside: the
// file it replaces, or path itself where that is written in place.
std::string BesideOutput(const std::string& path);

// A temporary file of the pattern above beside path, open for reading and
// writing, readable by this user only; its name is set in `name`. Throws
// OutputError naming path when it cannot be made.
int CreateTemporary(const std::string& path, std::string& name);

// Removes the temporary file `name` names, if any, and clears it; never
// throws.
void RemoveTemporary(std::string& name);

void Put(MeshOutputFile& out, std::string_view text);
void PutBytes(MeshOutputFile& out, const void* data, size_t size);

// Writes out what is held, closes the file and renames it over the file it
// replaces (synced before and the folder after, unless `syncLeftToCaller`:
// a caller that syncs the files of many runs together, the forest).
void CommitOutput(MeshOutputFile& out, bool syncLeftToCaller);

// Removes the temporary file, if there is one; never throws.
void DiscardOutput(MeshOutputFile& out);

}  // namespace sylvaxis::mesh
