#include "params/parameter_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "ending/console.h"
#include "ending/console_text.h"
#include "ending/fault.h"
#include "ending/file_errors.h"
#include "ending/runtime_error.h"
#include "numbers/real48.h"
#include "params/number_text.h"
#include "params/parameter_reference.h"
#include "params/reading_hints.h"

namespace sylvaxis {

namespace {

// A line is kept up to its 255th character; the rest up to its end is skipped.
constexpr size_t kLineLength = 255;
constexpr char kEndOfFileMark = 26;

// The open parameter file, read through a small buffer. The file ends at its
// physical end or at its first end-of-file mark, whichever comes first;
// nothing after the mark is ever looked at.
struct ParameterFile {
  Console* console = nullptr;
  int descriptor = -1;
  const char* path = nullptr;
  // A file given as its bytes instead (the descriptor is then -1): what is
  // left of them.
  std::optional<std::string_view> bytes;
  char buffer[512];
  size_t next = 0;
  size_t filled = 0;
  bool ended = false;
  bool sawLineEnd = false;       // a CR ended a line
  bool sawLoneLineFeed = false;  // an LF stood inside a line
  bool sawEndOfFileMark = false;
  bool warn = true;  // the warnings go to the console
  // Lines as an editor counts them (an LF ends one too), for the messages.
  size_t lineEnds = 0;
  size_t lineStart = 1;  // the line the latest line read starts on
};

// The next character, not yet consumed; -1 once the file has ended.
int PeekChar(ParameterFile& file) {
  if (file.ended) return -1;
  if (file.next == file.filled) {
    ssize_t n;
    if (file.bytes) {
      n = static_cast<ssize_t>(file.bytes->copy(file.buffer, sizeof file.buffer));
      file.bytes->remove_prefix(static_cast<size_t>(n));
    } else {
      do {
        n = read(file.descriptor, file.buffer, sizeof file.buffer);
      } while (n < 0 && errno == EINTR);
    }
    if (n < 0) {
      // Closed first: a caller that catches the fault goes on without it.
      const int error = errno;
      close(file.descriptor);
      file.descriptor = -1;
      RuntimeError(RuntimeErrorCodeFor(FileOperation::kRead, error), place::kParameterRead,
                   FaultCause{file.path, error});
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
    file.sawEndOfFileMark = true;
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
  file.lineStart = file.lineEnds + 1;
  for (int c = PeekChar(file); c >= 0; c = PeekChar(file)) {
    ++file.next;
    if (c == '\r') {
      file.sawLineEnd = true;
      ++file.lineEnds;
      if (PeekChar(file) == '\n') ++file.next;
      break;
    }
    if (c == '\n') {
      file.sawLoneLineFeed = true;
      ++file.lineEnds;
    }
    if (line.size() < kLineLength) line += static_cast<char>(c);
  }
  return line;
}

void CloseParameterFile(ParameterFile& file) {
  if (file.bytes) return;  // nothing open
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

// Sets one parameter from its value text; false when a number field's text
// is not a number (it then reads as 0).
using ApplyValue = bool (*)(TreeParameters& params, std::string_view value);

struct ParameterKey {
  std::string_view key;
  ApplyValue apply;
};

template <std::string TreeParameters::*field>
bool Text(TreeParameters& p, std::string_view v) {
  p.*field = v;
  return true;
}

template <Real48 TreeParameters::*field>
bool Real(TreeParameters& p, std::string_view v) {
  bool valid = false;
  p.*field = StoreReal48(RealFromText(v, &valid));
  return valid;
}

// Every key the file may set, each spelt as it must stand in the file.
constexpr ParameterKey kParameterKeys[] = {
    {"file", Text<&TreeParameters::file>},
    {"name", Text<&TreeParameters::name>},
    {"startlength", Real<&TreeParameters::startlength>},
    {"stoplength", Real<&TreeParameters::stoplength>},
    {"thickness", Real<&TreeParameters::thickness>},
    {"maxfactor", Real<&TreeParameters::maxfactor>},
    {"minfactor", Real<&TreeParameters::minfactor>},
    {"random",
     [](TreeParameters& p, std::string_view v) {
       bool valid = false;
       p.random = WholeFromText(v, &valid);
       return valid;
     }},
    {"branches",
     [](TreeParameters& p, std::string_view v) {
       bool valid = false;
       p.branches = static_cast<uint8_t>(static_cast<uint32_t>(WholeFromText(v, &valid)) & 0xFF);
       return valid;
     }},  // warned of by WarnBranchesCut when it is not what was given
    {"maxangle", Real<&TreeParameters::maxangle>},
    {"minangle", Real<&TreeParameters::minangle>},
    {"leafobject", Text<&TreeParameters::leafobject>},
    {"branchtexture", Text<&TreeParameters::branchtexture>},
    {"leaftexture", Text<&TreeParameters::leaftexture>},
};

// The reference that users read names the same keys in the same order.
constexpr bool SameKeysAsTheReference() {
  if (std::size(kParameterKeys) != kParameterReference.size()) return false;
  for (size_t i = 0; i < kParameterReference.size(); ++i) {
    if (kParameterKeys[i].key != kParameterReference[i].key) return false;
  }
  return true;
}
static_assert(SameKeysAsTheReference());

// The key as it stood in the line, blanks and all, ends the run; a line of
// our own after it names the file, the line and what was probably meant.
[[noreturn]] void FailUnknownKey(const ParameterFile& file, std::string_view key,
                                 std::string_view line) {
  RaiseFault(LinesFault({"", "Unknown field in SYLVAXIS.INI", std::string(key),
                         UnknownKeyLine(file.path, file.lineStart, line)}));
}

// The run goes on with the 0, as it always has; the warning only says why a
// tree may come out other than meant.
void WarnNotANumber(const ParameterFile& file, std::string_view key, std::string_view value) {
  if (!file.warn) return;
  const std::string name(key);
  ConsoleLine(*file.console, "sylvaxis: " + ConsoleEscaped(file.path) + ": " + name + "=" +
                                 ConsoleQuoted(value) + " is not a number, so " + name + " is 0" +
                                 NotANumberCause(value, name == "random" || name == "branches"));
}

// Only the low eight bits of branches count: 256 is 0, which the checks
// refuse, and 257 grows one child a branch.
void WarnBranchesCut(const ParameterFile& file, const TreeParameters& params,
                     std::string_view value) {
  const int32_t given = WholeFromText(value);
  if (given == params.branches || !file.warn) return;
  ConsoleLine(*file.console, "sylvaxis: " + ConsoleEscaped(file.path) +
                                 ": branches=" + ConsoleQuoted(value) + " counts as " +
                                 std::to_string(params.branches) +
                                 ": only the value modulo 256 counts (give 1 to 255)");
}

// Applies one parameter line: the key is the text before its first "=", the
// value all of the text after it. A line without "=" sets nothing, even when
// it spells a key, and stops the run with the whole line shown as the key.
void ApplyLine(TreeParameters& params, ParameterFile& file, std::string_view line,
               ParameterFileReading* reading) {
  size_t equals = line.find('=');
  std::string_view key = line.substr(0, equals);
  if (equals != std::string_view::npos) {
    std::string_view value = line.substr(equals + 1);
    for (size_t i = 0; i < std::size(kParameterKeys); ++i) {
      const ParameterKey& entry = kParameterKeys[i];
      if (entry.key == key) {
        if (reading != nullptr) {
          reading->valueTexts[i] = value;
          reading->given[i] = true;
        }
        if (!entry.apply(params, value)) {
          WarnNotANumber(file, key, value);
        } else if (key == "branches") {
          WarnBranchesCut(file, params, value);
        }
        return;
      }
    }
  }
  CloseParameterFile(file);
  FailUnknownKey(file, key, line);
}

void ApplyParameterFile(Console& console, TreeParameters& params, const char* path,
                        std::optional<std::string_view> bytes, ParameterFileReading* reading,
                        bool warn) {
  ParameterFile file;
  file.console = &console;
  file.path = path;
  file.warn = warn;
  file.bytes = bytes;
  if (!bytes) {
    file.descriptor = open(path, O_RDONLY | O_CLOEXEC);
    // A directory opens here but is no file to read: it is as missing as any.
    struct stat status;
    if (file.descriptor >= 0 && fstat(file.descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
      CloseParameterFile(file);
    }
    if (file.descriptor < 0)
      RaiseFault(LinesFault({std::string("I cannot find the ini file ") + path}));
  }

  // The last line of the file is never applied: a line takes effect only when
  // more of the file follows it.
  std::string lastLine;
  while (!AtEnd(file)) {
    std::string line = ReadLine(file);
    while (IsCommentLine(line) && !AtEnd(file)) line = ReadLine(file);
    if (AtEnd(file)) {
      if (!IsCommentLine(line)) lastLine = line;
      break;
    }
    ApplyLine(params, file, line, reading);
  }
  CloseParameterFile(file);
  if (reading != nullptr) {
    reading->sawLineEnd = file.sawLineEnd;
    reading->sawLoneLineFeed = file.sawLoneLineFeed;
    reading->lastLine = lastLine;
  }
  // Both are kept as they always were; a line says what the user meant is
  // not what the file does.
  if (!warn) return;
  if (file.sawLoneLineFeed && !file.sawLineEnd) {
    ConsoleLine(
        console,
        "sylvaxis: " + ConsoleEscaped(path) +
            " has LF line ends and no CR: it reads as one line and sets nothing; convert it "
            "with unix2dos (Debian package dos2unix) or sed -i 's/$/\\r/'");
  } else if (lastLine.find('\n') != std::string::npos) {
    // Lines added with LF alone to a file of CR LF lines (echo >>) are one
    // last line, though a comment line may end the file already.
    ConsoleLine(console,
                "sylvaxis: " + ConsoleEscaped(path) + ": the last line, " +
                    ConsoleQuoted(lastLine) +
                    ", is never applied: its lines end with LF and no CR, which ends no line here; "
                    "convert the file with unix2dos (Debian package dos2unix) and keep a comment "
                    "line last");
  } else if (!lastLine.empty() && file.sawEndOfFileMark) {
    ConsoleLine(console,
                "sylvaxis: " + ConsoleEscaped(path) + ": the last line, " +
                    ConsoleQuoted(lastLine) +
                    ", is never applied: an end-of-file mark (Ctrl-Z, byte 26) follows it, and "
                    "nothing after the mark is read; put a comment line before the mark");
  } else if (!lastLine.empty()) {
    ConsoleLine(
        console,
        "sylvaxis: " + ConsoleEscaped(path) + ": the last line, " + ConsoleQuoted(lastLine) +
            ", is never applied; end the file with a comment line or an empty line after it");
  }
}

// The defaults, and in `reading` the defaults' texts.
void StartReading(TreeParameters& params, ParameterFileReading* reading) {
  SetDefaults(params);
  if (reading != nullptr) {
    *reading = ParameterFileReading{};
    for (size_t i = 0; i < kParameterReference.size(); ++i) {
      reading->valueTexts[i] = kParameterReference[i].defaultText;
    }
  }
}

}  // namespace

void ReadParameterFile(Console& console, TreeParameters& params, const std::string& path,
                       ParameterFileReading* reading, bool warn) {
  StartReading(params, reading);
  ApplyParameterFile(console, params, path.c_str(), std::nullopt, reading, warn);
}

void ReadParameterBytes(Console& console, TreeParameters& params, std::string_view bytes,
                        const std::string& name, ParameterFileReading* reading, bool warn) {
  StartReading(params, reading);
  ApplyParameterFile(console, params, name.c_str(), bytes, reading, warn);
}

void LoadParameters(Console& console, TreeParameters& params, int argc, char** argv,
                    ParameterFileReading* reading) {
  // Exactly one word after the program's name names the file; none, or two
  // and more, leave the defaults. The shell has split the words already, so
  // two words are two names, or one name with an unquoted blank.
  if (argc == 2) {
    ReadParameterFile(console, params, argv[1], reading, true);
    return;
  }
  StartReading(params, reading);
  if (argc > 2) {
    ConsoleLine(console,
                "sylvaxis: " + std::to_string(argc - 1) +
                    " arguments given, and only a single one names a parameter file: the default "
                    "tree is grown (quote a file name that holds blanks)");
  }
}

}  // namespace sylvaxis
