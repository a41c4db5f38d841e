#include "scene/text_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "ending/file_errors.h"
#include "ending/write_whole.h"
#include "scene/write_behind.h"

namespace sylvaxis {

namespace {

constexpr char kCtrlZ = 0x1A;

[[noreturn]] void Fail(FileOperation operation, int error, FaultPlace where,
                       const std::string& path) {
  RuntimeError(RuntimeErrorCodeFor(operation, error), where,
               FaultCause{path.empty() ? nullptr : path.c_str(), error});
}

// Between two starts of the writeback of a file that is synced when done.
constexpr long long kWritebackStep = 8 << 20;

// Starts writing out what `fd` has taken from `from` to `upTo` once that
// is a step's worth; only a start: a failure shows again in the sync.
void StartWriteback(int fd, long long& from, long long upTo) {
  if (upTo - from < kWritebackStep) return;
  StartFileWriteback(fd, from, upTo);
  from = upTo;
}

// The echo's file is synced once complete too, but its writeback is started
// on the way only beside the writing, in larger steps: started here it
// would make the part files' writer wait.
constexpr long long kEchoWritebackStep = 32 << 20;

void Echo(OutputFile& file, const char* data, size_t size) {
  if (const int error = WriteWhole(file.echoFd, data, size); error != 0) {
    file.echoError = error;
    close(file.echoFd);
    file.echoFd = -1;
    return;
  }
  file.echoed += static_cast<long long>(size);
  if (WritebackStartsBeside() && file.echoed - file.echoWritebackAt >= kEchoWritebackStep) {
    StartFileWriteback(file.echoFd, file.echoStart + file.echoWritebackAt,
                       file.echoStart + file.echoed);
    file.echoWritebackAt = file.echoed;
  }
}

// The echo beside stops at its first failure; its descriptor is then
// closed at once, as a failed echo here closes it.
void StopEchoOnFailure(OutputFile& file, int error) {
  file.echoError = error;
  file.echoBeside = false;
  close(file.echoFd);
  file.echoFd = -1;
}

// How often the thread beside is told how far the file is written.
constexpr long long kEchoTellStep = 1 << 20;

void TellEcho(OutputFile& file) {
  if (file.written - file.echoToldAt >= kEchoTellStep) {
    EchoBesideUpTo(file.written);
    file.echoToldAt = file.written;
  }
  if (const int error = EchoBesideError(); error != 0) {
    int ignored;
    FinishEchoBeside(ignored);
    StopEchoOnFailure(file, error);
  }
}

void WriteAll(OutputFile& file, const char* data, size_t size) {
  // A write the disk takes only in part is the full disk; the next attempt
  // says why, and no progress at all is the full disk too.
  size_t written = 0;
  const int error = WriteWhole(file.fd, data, size, &written);
  file.written += static_cast<long long>(written);
  if (file.echoFd >= 0 && written > 0) {
    if (file.echoBeside) {
      TellEcho(file);
    } else {
      Echo(file, data, written);
    }
  }
  if (error != 0) Fail(FileOperation::kWrite, error, file.places.io, file.path);
  if (file.syncedWhenDone) StartWriteback(file.fd, file.writebackAt, file.written);
}

void Flush(OutputFile& file) {
  WriteAll(file, file.buffer, file.used);
  file.used = 0;
}

}  // namespace

void CreateOutputFile(OutputFile& file, const std::string& path, LinkPolicy links,
                      FilePlaces places, int folder) {
  file.places = places;
  file.path = path;
  file.used = 0;
  file.written = 0;
  file.ownsDescriptor = true;
  file.echoFd = -1;
  file.echoError = 0;
  file.echoed = 0;
  file.echoStart = 0;
  file.echoWritebackAt = 0;
  file.echoBeside = false;
  file.echoToldAt = 0;
  file.syncedWhenDone = false;
  constexpr int kMode = 0666;  // narrowed by the user's umask
  if (links == LinkPolicy::kFollow) {
    file.fd = openat(folder, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kMode);
  } else {
    file.fd =
        openat(folder, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kMode);
    if (file.fd < 0 && errno == ELOOP) {
      // A link stands at the name: remove the link itself, then create a new
      // file there, refusing whatever may have appeared meanwhile.
      if (unlinkat(folder, path.c_str(), 0) != 0) {
        Fail(FileOperation::kCreate, errno, places.create, path);
      }
      file.fd =
          openat(folder, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kMode);
    }
  }
  if (file.fd < 0) Fail(FileOperation::kCreate, errno, places.create, path);
}

void UseStandardOutput(OutputFile& file, FilePlaces places, int fd) {
  file.places = places;
  file.path = "(the standard output)";
  file.used = 0;
  file.fd = fd;
  file.ownsDescriptor = false;
  file.echoFd = -1;
  file.syncedWhenDone = false;
}

void ContinueOutputFile(OutputFile& file, int fd, const std::string& path, long long written,
                        FilePlaces places) {
  file.places = places;
  file.path = path;
  file.used = 0;
  file.written = written;
  file.fd = fd;
  file.ownsDescriptor = false;
  file.echoFd = -1;
  file.syncedWhenDone = true;
  // What it took before is written out with the first step, while the rest
  // is still being copied.
  file.writebackAt = 0;
}

void WriteText(OutputFile& file, std::string_view text) {
  if (text.size() > kFileBufferSize - file.used) {
    Flush(file);
    if (text.size() > kFileBufferSize) {
      WriteAll(file, text.data(), text.size());
      return;
    }
  }
  std::memcpy(file.buffer + file.used, text.data(), text.size());
  file.used += text.size();
}

void WriteLineEnd(OutputFile& file) {
  WriteText(file, "\r\n");
}

void FlushOutputFile(OutputFile& file) {
  Flush(file);
}

void FinishEcho(OutputFile& file) {
  if (file.echoFd < 0 || !file.echoBeside) return;
  EchoBesideUpTo(file.written);
  int error = 0;
  file.echoed = FinishEchoBeside(error);
  file.echoWritebackAt = file.echoed;
  file.echoBeside = false;
  if (error != 0) {
    StopEchoOnFailure(file, error);
    return;
  }
  if (lseek(file.echoFd, file.echoStart + file.echoed, SEEK_SET) < 0)
    StopEchoOnFailure(file, errno);
}

void CloseOutputFile(OutputFile& file) {
  Flush(file);
  if (file.ownsDescriptor) {
    int fd = file.fd;
    file.fd = -1;
    if (close(fd) != 0 && errno != EINTR)
      Fail(FileOperation::kClose, errno, file.places.close, file.path);
  }
}

void OpenInputFile(InputFile& file, const std::string& path, FilePlaces places, int folder) {
  file.places = places;
  file.path = path;
  file.position = file.end = 0;
  file.atPhysicalEnd = false;
  file.fd = openat(folder, path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) Fail(FileOperation::kOpen, errno, places.create, path);
  struct stat info;
  if (fstat(file.fd, &info) != 0) Fail(FileOperation::kOpen, errno, places.create, path);
  if (S_ISDIR(info.st_mode)) Fail(FileOperation::kOpen, EISDIR, places.create, path);
}

namespace {

// Makes at least one unread character available, unless the file is at its
// physical end. Returns false at the end.
bool Fill(InputFile& file) {
  if (file.position < file.end) return true;
  if (file.atPhysicalEnd) return false;
  for (;;) {
    ssize_t n = read(file.fd, file.buffer, kFileBufferSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(FileOperation::kRead, errno, file.places.io, file.path);
    file.position = 0;
    file.end = static_cast<size_t>(n);
    if (n == 0) file.atPhysicalEnd = true;
    return n > 0;
  }
}

bool AtEnd(InputFile& file) {
  return !Fill(file) || file.buffer[file.position] == kCtrlZ;
}

}  // namespace

void CopyLines(InputFile& from, OutputFile& to) {
  // The end is tested before every line, so every line is copied once and
  // none is added.
  while (!AtEnd(from)) {
    // Copy one line in runs of ordinary characters.
    for (;;) {
      if (!Fill(from)) break;
      const char* start = from.buffer + from.position;
      const char* stop = from.buffer + from.end;
      // The line runs to the first CR or Ctrl-Z, whichever comes first.
      const char* p = static_cast<const char*>(std::memchr(start, '\r', stop - start));
      if (p == nullptr) p = stop;
      if (const void* z = std::memchr(start, kCtrlZ, p - start)) p = static_cast<const char*>(z);
      WriteText(to, std::string_view(start, static_cast<size_t>(p - start)));
      from.position += static_cast<size_t>(p - start);
      if (p == stop) continue;
      if (*p == '\r') {
        ++from.position;
        if (Fill(from) && from.buffer[from.position] == '\n') ++from.position;
      }
      // A Ctrl-Z ends the line and stays unread, so the file is at its end.
      break;
    }
    WriteLineEnd(to);
  }
}

// The blocks the rest of a file is copied in: read straight into them and
// written straight from them, past both files' buffers. On ext4 this took
// the benchmark tree's 252 MB leaf part file into its scene in clearly less
// time than the kernel's own copy (copy_file_range, which goes through a
// pipe a page at a time), 0.54 s against 0.63 s for the whole run.
constexpr size_t kCopyBlock = 1 << 20;

void CopyBytes(InputFile& from, OutputFile& to) {
  Flush(to);
  // What the input's buffer holds already goes first.
  if (from.position < from.end) {
    WriteText(to, std::string_view(from.buffer + from.position, from.end - from.position));
    from.position = from.end;
    Flush(to);
  }
  if (from.atPhysicalEnd) return;
  const std::unique_ptr<char[]> block(new char[kCopyBlock]);
  for (;;) {
    const ssize_t n = read(from.fd, block.get(), kCopyBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(FileOperation::kRead, errno, from.places.io, from.path);
    if (n == 0) {
      from.atPhysicalEnd = true;
      return;
    }
    WriteAll(to, block.get(), static_cast<size_t>(n));
  }
}

long long InputFileSize(InputFile& file) {
  struct stat info;
  if (fstat(file.fd, &info) != 0) return -1;
  return static_cast<long long>(info.st_size);
}

void CloseInputFile(InputFile& file) {
  int fd = file.fd;
  file.fd = -1;
  if (close(fd) != 0 && errno != EINTR)
    Fail(FileOperation::kClose, errno, file.places.close, file.path);
}

}  // namespace sylvaxis
