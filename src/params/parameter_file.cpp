#include "params/parameter_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "ending/console.h"
#include "ending/file_errors.h"
#include "ending/runtime_error.h"
#include "numbers/real48.h"
#include "params/number_text.h"

namespace sylvaxis {

namespace {

// A line is kept up to its 255th character; the rest up to its end is skipped.
constexpr size_t kLineLength = 255;
constexpr char kEndOfFileMark = 26;

// The open parameter file, read through a small buffer. The file ends at its
// physical end or at its first end-of-file mark, whichever comes first;
// nothing after the mark is ever looked at.
struct ParameterFile {
  int descriptor = -1;
  const char* path = nullptr;
  char buffer[512];
  size_t next = 0;
  size_t filled = 0;
  bool ended = false;
};

// The next character, not yet consumed; -1 once the file has ended.
int PeekChar(ParameterFile& file) {
  if (file.ended) return -1;
  if (file.next == file.filled) {
    ssize_t n;
    do {
      n = read(file.descriptor, file.buffer, sizeof file.buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      RuntimeError(RuntimeErrorCodeFor(FileOperation::kRead, errno), place::kParameterRead,
                   FaultCause{file.path, errno});
    }
    file.next = 0;
    file.filled = static_cast<size_t>(n);
    if (n == 0) {
      file.ended = true;
      return -1;
    }
  }
  char c = file.buffer[file.next];
  if (c == kEndOfFileMark) {
    file.ended = true;
    return -1;
  }
  return static_cast<unsigned char>(c);
}

bool AtEnd(ParameterFile& file) {
  return PeekChar(file) < 0;
}

// Reads one line and its line end: a CR, with the LF directly after it. A
// lone LF is an ordinary character of the line.
std::string ReadLine(ParameterFile& file) {
  std::string line;
  for (int c = PeekChar(file); c >= 0; c = PeekChar(file)) {
    ++file.next;
    if (c == '\r') {
      if (PeekChar(file) == '\n') ++file.next;
      break;
    }
    if (line.size() < kLineLength) line += static_cast<char>(c);
  }
  return line;
}

void CloseParameterFile(ParameterFile& file) {
  if (close(file.descriptor) != 0) {
    RuntimeError(RuntimeErrorCodeFor(FileOperation::kClose, errno), place::kParameterClose,
                 FaultCause{file.path, errno});
  }
  file.descriptor = -1;
}

// Blank lines count as comments wherever they stand, so groups of parameters
// can be set apart.
bool IsCommentLine(std::string_view line) {
  return line.empty() || line.front() == '#';
}

Real48 RealValue(std::string_view value) {
  return StoreReal48(RealFromText(value));
}

struct ParameterKey {
  std::string_view key;
  void (*apply)(TreeParameters& params, std::string_view value);
};

// Every key the file may set, each spelt as it must stand in the file.
constexpr ParameterKey kParameterKeys[] = {
    {"file", [](TreeParameters& p, std::string_view v) { p.file = v; }},
    {"name", [](TreeParameters& p, std::string_view v) { p.name = v; }},
    {"startlength", [](TreeParameters& p, std::string_view v) { p.startlength = RealValue(v); }},
    {"stoplength", [](TreeParameters& p, std::string_view v) { p.stoplength = RealValue(v); }},
    {"thickness", [](TreeParameters& p, std::string_view v) { p.thickness = RealValue(v); }},
    {"maxfactor", [](TreeParameters& p, std::string_view v) { p.maxfactor = RealValue(v); }},
    {"minfactor", [](TreeParameters& p, std::string_view v) { p.minfactor = RealValue(v); }},
    {"random", [](TreeParameters& p, std::string_view v) { p.random = WholeFromText(v); }},
    {"branches",
     [](TreeParameters& p, std::string_view v) {
       p.branches = static_cast<uint8_t>(static_cast<uint32_t>(WholeFromText(v)) & 0xFF);
     }},
    {"maxangle", [](TreeParameters& p, std::string_view v) { p.maxangle = RealValue(v); }},
    {"minangle", [](TreeParameters& p, std::string_view v) { p.minangle = RealValue(v); }},
    {"leafobject", [](TreeParameters& p, std::string_view v) { p.leafobject = v; }},
    {"branchtexture", [](TreeParameters& p, std::string_view v) { p.branchtexture = v; }},
    {"leaftexture", [](TreeParameters& p, std::string_view v) { p.leaftexture = v; }},
};

// The key as it stood in the line, blanks and all, ends the run.
[[noreturn]] void FailUnknownKey(std::string_view key) {
  ConsoleLine("");
  ConsoleLine("Unknown field in SYLVAXIS.INI");
  FailWithLine(key);
}

// Applies one parameter line: the key is the text before its first "=", the
// value all of the text after it. A line without "=" sets nothing, even when
// it spells a key, and stops the run with the whole line shown as the key.
void ApplyLine(TreeParameters& params, ParameterFile& file, std::string_view line) {
  size_t equals = line.find('=');
  std::string_view key = line.substr(0, equals);
  if (equals != std::string_view::npos) {
    std::string_view value = line.substr(equals + 1);
    for (const ParameterKey& entry : kParameterKeys) {
      if (entry.key == key) {
        entry.apply(params, value);
        return;
      }
    }
  }
  CloseParameterFile(file);
  FailUnknownKey(key);
}

void ReadParameterFile(TreeParameters& params, const char* path) {
  ParameterFile file;
  file.path = path;
  file.descriptor = open(path, O_RDONLY | O_CLOEXEC);
  // A directory opens here but is no file to read: it is as missing as any.
  struct stat status;
  if (file.descriptor >= 0 && fstat(file.descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
    CloseParameterFile(file);
  }
  if (file.descriptor < 0) FailWithLine(std::string("I cannot find the ini file ") + path);

  // The last line of the file is never applied: a line takes effect only when
  // more of the file follows it.
  while (!AtEnd(file)) {
    std::string line = ReadLine(file);
    while (IsCommentLine(line) && !AtEnd(file)) line = ReadLine(file);
    if (AtEnd(file)) break;
    ApplyLine(params, file, line);
  }
  CloseParameterFile(file);
}

}  // namespace

void LoadParameters(TreeParameters& params, int argc, char** argv) {
  SetDefaults(params);
  // Exactly one word after the program's name names the file; none, or two
  // and more, leave the defaults without a word.
  if (argc != 2) return;
  ReadParameterFile(params, argv[1]);
}

}  // namespace sylvaxis
