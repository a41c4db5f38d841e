// Text files as the scene output writes and reads them: lines ended by CR LF,
// no end-of-file mark, every operation's status tested as soon as it returns.
// A failure ends the run with the runtime error report at the place the
// caller names; nothing is cleaned up and a buffer is not written out first.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "ending/runtime_error.h"

namespace sylvaxis {

inline constexpr size_t kFileBufferSize = 64 * 1024;

// Where each operation on one file reports a failure.
struct FilePlaces {
  FaultPlace create;  // create or open
  FaultPlace io;      // write or read
  FaultPlace close;
};

struct OutputFile {
  int fd = -1;
  std::string path;            // as named, for the explanation of a fault
  bool ownsDescriptor = true;  // false for the standard output, never closed
  size_t used = 0;
  long long written = 0;  // bytes the file has taken
  FilePlaces places{};
  // A second file that takes every byte this one takes, once set (the scene
  // written while the branch part file grows); -1 for none. Its failure is
  // no fault of this file: it only ends the echo, which closes that
  // descriptor at once (a full disk gets its blocks back) and keeps the errno
  // in echoError; whoever set it goes on without it. Its writeback is
  // started on the way only where that is done beside the writing
  // (write_behind.h): it can wait for the disk, and the thread that writes
  // the part files must not.
  // With echoBeside the thread beside the writing copies the bytes
  // (write_behind.h), told every echoStep of them; FinishEcho waits for it.
  int echoFd = -1;
  int echoError = 0;
  long long echoed = 0;           // bytes the echo has taken
  long long echoStart = 0;        // where in its file the echo began
  long long echoWritebackAt = 0;  // echoed bytes whose writeback is started
  bool echoBeside = false;
  long long echoToldAt = 0;  // bytes the thread beside has been told of
  // A file that is synced once it is complete has its writeback started
  // every few megabytes on the way, so that the sync has little left to wait
  // for.
  bool syncedWhenDone = false;
  long long writebackAt = 0;
  char buffer[kFileBufferSize];
};

enum class LinkPolicy {
  kFollow,   // a link at the name is followed, as the user asked for that path
  kReplace,  // a link at the name is replaced by a new file; never followed
};

// Creates (or truncates) the file for writing; a relative path is taken in
// `folder` (a directory's descriptor, or AT_FDCWD).
void CreateOutputFile(OutputFile& file, const std::string& path, LinkPolicy links,
                      FilePlaces places, int folder = AT_FDCWD);

// Ends the echo once the file has taken all its bytes: an echo beside the
// writing is waited for, and its file positioned after what it took.
void FinishEcho(OutputFile& file);

// Uses the standard output (`fd`), which stays open afterwards.
void UseStandardOutput(OutputFile& file, FilePlaces places, int fd = STDOUT_FILENO);

// Writes on from byte `written` of a file the caller has open, and syncs and
// closes itself; CloseOutputFile only writes out the buffer. The file counts
// as synced when done, its first `written` bytes included.
void ContinueOutputFile(OutputFile& file, int fd, const std::string& path, long long written,
                        FilePlaces places);

void WriteText(OutputFile& file, std::string_view text);
void WriteLineEnd(OutputFile& file);
inline void WriteLine(OutputFile& file, std::string_view text) {
  WriteText(file, text);
  WriteLineEnd(file);
}

// Writes out the buffer and closes the file (the standard output is only
// flushed).
void CloseOutputFile(OutputFile& file);

// Writes out the buffer; the file stays open.
void FlushOutputFile(OutputFile& file);

struct InputFile {
  int fd = -1;
  std::string path;
  size_t position = 0;
  size_t end = 0;
  bool atPhysicalEnd = false;
  FilePlaces places{};
  char buffer[kFileBufferSize];
};

// Opens an existing file for reading, a relative path in `folder`; a
// directory counts as a file that cannot be opened.
void OpenInputFile(InputFile& file, const std::string& path, FilePlaces places,
                   int folder = AT_FDCWD);

// Copies every line of `from` to `to` with a CR LF line end. A line ends at
// CR, with an LF directly after it; any other LF is an ordinary character.
// The file ends at its physical end or at a Ctrl-Z. Lines of any length are
// copied whole.
void CopyLines(InputFile& from, OutputFile& to);

// Copies the rest of `from` to `to` byte for byte, in large blocks past both
// buffers. For a file whose only CRs and Ctrl-Zs are line ends this gives
// what CopyLines gives.
void CopyBytes(InputFile& from, OutputFile& to);

// The size of the open file.
long long InputFileSize(InputFile& file);

void CloseInputFile(InputFile& file);

}  // namespace sylvaxis
