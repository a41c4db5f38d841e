// The parameter file reader on whole files of any bytes.
//
// Each input is a parameter file. The reader must end in one of three ways:
// it returns with the record filled (and its file closed), it stops with the
// unknown-key message (three console lines, the key as it stood, and a line
// of our own naming the file and the line, exit code 1, its file closed), or a real number beyond
// the Real48 range ends the run with runtime error 205. Which way, and every field of the record,
// must be what a plain model of the file format says: lines split at CR (an LF after it belongs to
// the line end), the file cut at its first Ctrl-Z, lines cut to 255 characters, comment and empty
// lines skipped, the last line never applied, the key before the first "="; and the warnings it
// writes on the way (a number field that is no number and why, a branches value that is not the one
// that counts, the last line and why, LF line ends).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ending/console_text.h"
#include "fuzz_checks.h"
#include "params/number_text.h"
#include "params/parameter_file.h"

namespace sylvaxis::fuzzing {
namespace {

struct Outcome {
  int code = 0;  // 0 when the reader returned
  FaultPlace where{0, 0};
  std::vector<std::string> console;
  TreeParameters params;
};

struct ModelLine {
  std::string text;
  size_t number;  // as an editor counts lines: every CR and every other LF ends one
};

std::vector<ModelLine> ModelLines(std::string_view file) {
  file = file.substr(0, file.find('\x1A'));
  std::vector<ModelLine> lines;
  size_t i = 0;
  size_t number = 1;
  while (i < file.size()) {
    size_t end = file.find('\r', i);
    if (end == std::string_view::npos) end = file.size();
    lines.push_back({std::string(file.substr(i, std::min<size_t>(end - i, 255))), number});
    for (size_t j = i; j < end; ++j) number += file[j] == '\n' ? 1 : 0;
    ++number;
    i = end + 1;
    if (i < file.size() && file[i] == '\n') ++i;
  }
  return lines;
}

void ModelWarnNotANumber(Outcome& out, const std::string& path, const std::string& key,
                         const std::string& value) {
  std::string cause;
  size_t kept = value.size();
  while (kept > 0 && (value[kept - 1] == ' ' || value[kept - 1] == '\t')) --kept;
  bool valid = false;
  if (kept < value.size()) {
    if (key == "random" || key == "branches") {
      WholeFromText(value.substr(0, kept), &valid);
    } else {
      RealFromText(value.substr(0, kept), &valid);
    }
  }
  if (value.find('\n') != std::string::npos) {
    cause =
        " (an LF without a CR before it ends no line, so the next line runs into the value: "
        "end every line with CR LF)";
  } else if (valid) {
    cause = " (nothing is trimmed: a blank after the number is part of it)";
  }
  out.console.push_back("sylvaxis: " + ConsoleEscaped(path) + ": " + key + "=" +
                        ConsoleQuoted(value) + " is not a number, so " + key + " is 0" + cause);
}

void ModelApply(Outcome& out, const std::string& path, const ModelLine& read) {
  const std::string& line = read.text;
  const size_t equals = line.find('=');
  const std::string key = line.substr(0, equals);
  if (equals != std::string::npos) {
    const std::string value = line.substr(equals + 1);
    TreeParameters& p = out.params;
    Real48* real = key == "startlength"  ? &p.startlength
                   : key == "stoplength" ? &p.stoplength
                   : key == "thickness"  ? &p.thickness
                   : key == "maxfactor"  ? &p.maxfactor
                   : key == "minfactor"  ? &p.minfactor
                   : key == "maxangle"   ? &p.maxangle
                   : key == "minangle"   ? &p.minangle
                                         : nullptr;
    std::string* text = key == "file"            ? &p.file
                        : key == "name"          ? &p.name
                        : key == "leafobject"    ? &p.leafobject
                        : key == "branchtexture" ? &p.branchtexture
                        : key == "leaftexture"   ? &p.leaftexture
                                                 : nullptr;
    bool valid = true;
    if (real != nullptr) {
      *real = StoreReal48(RealFromText(value, &valid));  // may end the run with 205
      if (!valid) ModelWarnNotANumber(out, path, key, value);
      return;
    }
    if (text != nullptr) {
      *text = value;
      return;
    }
    if (key == "random") {
      p.random = WholeFromText(value, &valid);
      if (!valid) ModelWarnNotANumber(out, path, key, value);
      return;
    }
    if (key == "branches") {
      const int32_t given = WholeFromText(value, &valid);
      p.branches = static_cast<uint8_t>(given);
      if (!valid) {
        ModelWarnNotANumber(out, path, key, value);
      } else if (given < 0 || given > 255) {
        out.console.push_back("sylvaxis: " + ConsoleEscaped(path) + ": branches=" +
                              ConsoleQuoted(value) + " counts as " + std::to_string(p.branches) +
                              ": only the value modulo 256 counts (give 1 to 255)");
      }
      return;
    }
  }
  // The hint's own words are the reader's tests'; here its start.
  out.console.insert(out.console.end(), {"", "Unknown field in SYLVAXIS.INI", key,
                                         "sylvaxis: " + ConsoleEscaped(path) + ", line " +
                                             std::to_string(read.number) + ": "});
  throw RunEnded{kExitMessage, {0, 0}};
}

Outcome Model(std::string_view file, const std::string& path) {
  Outcome out;
  SetDefaults(out.params);
  const std::vector<ModelLine> lines = ModelLines(file);
  try {
    size_t next = 0;
    std::string lastLine;
    while (next < lines.size()) {
      ModelLine line = lines[next++];
      while ((line.text.empty() || line.text[0] == '#') && next < lines.size()) {
        line = lines[next++];
      }
      if (next == lines.size()) {  // the last line is never applied
        if (!line.text.empty() && line.text[0] != '#') lastLine = line.text;
        break;
      }
      ModelApply(out, path, line);
    }
    // Every CR ends a line, with one LF after it; any other LF is a character.
    const std::string_view read = file.substr(0, file.find('\x1A'));
    bool loneLineFeed = false;
    for (size_t i = 0; i < read.size(); ++i) {
      if (read[i] == '\n' && (i == 0 || read[i - 1] != '\r')) loneLineFeed = true;
    }
    if (loneLineFeed && read.find('\r') == std::string_view::npos) {
      out.console.push_back("sylvaxis: " + ConsoleEscaped(path) +
                            " has LF line ends and no CR: it reads as one line and sets nothing; "
                            "convert it with unix2dos (Debian package dos2unix) or sed -i "
                            "'s/$/\\r/'");
    } else if (lastLine.find('\n') != std::string::npos) {
      out.console.push_back("sylvaxis: " + ConsoleEscaped(path) + ": the last line, " +
                            ConsoleQuoted(lastLine) +
                            ", is never applied: its lines end with LF and no CR, which ends no "
                            "line here; convert the file with unix2dos (Debian package dos2unix) "
                            "and keep a comment line last");
    } else if (!lastLine.empty() && read.size() < file.size()) {
      out.console.push_back("sylvaxis: " + ConsoleEscaped(path) + ": the last line, " +
                            ConsoleQuoted(lastLine) +
                            ", is never applied: an end-of-file mark (Ctrl-Z, byte 26) follows "
                            "it, and nothing after the mark is read; put a comment line before "
                            "the mark");
    } else if (!lastLine.empty()) {
      out.console.push_back("sylvaxis: " + ConsoleEscaped(path) + ": the last line, " +
                            ConsoleQuoted(lastLine) +
                            ", is never applied; end the file with a comment line or an empty "
                            "line after it");
    }
  } catch (const RunEnded& ended) {
    out.code = ended.code;
    out.where = ended.where;
  }
  return out;
}

// The file lives in memory and is opened by its /proc path, as any path.
int memoryFile = -1;

Outcome Read(std::string_view file, const std::string& path) {
  FUZZ_CHECK(ftruncate(memoryFile, 0) == 0 && pwrite(memoryFile, file.data(), file.size(), 0) ==
                                                  static_cast<ssize_t>(file.size()),
             "cannot write the parameter file");
  Outcome out;
  ClearConsole();
  const int freeBefore = LowestFreeDescriptor();
  std::string program = "sylvaxis", argument = path;
  char* argv[] = {program.data(), argument.data(), nullptr};
  try {
    Console console;  // its lines are the fuzz driver's
    LoadParameters(console, out.params, 2, argv);
  } catch (const RunEnded& ended) {
    out.code = ended.code;
    out.where = ended.where;
  }
  out.console = ConsoleLines();
  if (out.code == 205) {
    // The report leaves everything as it is, the open file included.
    close(freeBefore);
  }
  FUZZ_CHECK(LowestFreeDescriptor() == freeBefore, "the reader left its file open");
  return out;
}

bool SameReal(Real48 a, Real48 b) {
  return SameBits(a.value, b.value);
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 32 && c < 127 && c != '"') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

}  // namespace
}  // namespace sylvaxis::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sylvaxis::SetArithmeticMode();
  sylvaxis::fuzzing::memoryFile = memfd_create("parameters", MFD_CLOEXEC);
  return sylvaxis::fuzzing::memoryFile >= 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sylvaxis;
  using namespace sylvaxis::fuzzing;
  static const std::string path = "/proc/self/fd/" + std::to_string(memoryFile);
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const Outcome got = Read(file, path);
  const Outcome want = Model(file, path);
  const std::string shown = Quoted(file);

  FUZZ_CHECK(got.code == want.code, "%s ended with %d, not %d", shown.c_str(), got.code, want.code);
  if (got.code == 205) {
    FUZZ_CHECK(got.where.segment == 1 && got.where.offset == 0x50 && got.console == want.console,
               "%s: the overflow came from %04X:%04X", shown.c_str(), got.where.segment,
               got.where.offset);
    return 0;
  }
  // After an unknown key the model knows the start of the last line.
  std::vector<std::string> console = got.console;
  if (got.code == kExitMessage && !console.empty() && !want.console.empty() &&
      console.back().starts_with(want.console.back())) {
    console.back() = want.console.back();
  }
  FUZZ_CHECK(console == want.console, "%s: console differs (%zu lines)", shown.c_str(),
             got.console.size());
  if (got.code != 0) return 0;

  const TreeParameters& a = got.params;
  const TreeParameters& b = want.params;
  for (const Real48* r : {&a.startlength, &a.stoplength, &a.thickness, &a.maxfactor, &a.minfactor,
                          &a.maxangle, &a.minangle}) {
    FUZZ_CHECK(IsReal48Value(r->value), "%s: a field holds %La", shown.c_str(), r->value.value);
  }
  FUZZ_CHECK(SameReal(a.startlength, b.startlength) && SameReal(a.stoplength, b.stoplength) &&
                 SameReal(a.thickness, b.thickness) && SameReal(a.maxfactor, b.maxfactor) &&
                 SameReal(a.minfactor, b.minfactor) && SameReal(a.maxangle, b.maxangle) &&
                 SameReal(a.minangle, b.minangle),
             "%s: a real field differs", shown.c_str());
  FUZZ_CHECK(a.random == b.random && a.branches == b.branches, "%s: a whole field differs",
             shown.c_str());
  FUZZ_CHECK(a.file == b.file && a.name == b.name && a.leafobject == b.leafobject &&
                 a.branchtexture == b.branchtexture && a.leaftexture == b.leaftexture,
             "%s: a text field differs", shown.c_str());
  for (const std::string* s : {&a.file, &a.name, &a.leafobject, &a.branchtexture, &a.leaftexture}) {
    FUZZ_CHECK(s->size() <= 254 && s->find('\r') == std::string::npos &&
                   s->find('\x1A') == std::string::npos,
               "%s: a text field holds %s", shown.c_str(), Quoted(*s).c_str());
  }
  return 0;
}
