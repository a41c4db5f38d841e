// What every call's result holds, read through the header's accessors.
#include "api/api_result.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "ending/exit_codes.h"
#include "ending/program.h"

namespace sylvaxis::api {

// Gathers what a library call leaves behind into one result and hands it out through C accessors
// that accept a null result. Console lines are appended to the result as they come and passed on
// to the caller's callback; once the exit code is set, FinishResult derives the status and the
// JSON from the fields. Whatever the JSON is to show must therefore be in place before
// FinishResult runs. The accessors lend pointers into the result's own strings and vectors, which
// end with sylvaxis_result_free.
void CallConsole::operator()(std::string_view line) const {
  result->console.append(line).push_back('\n');
  if (function != nullptr) function(user, line.data(), line.size());
}

// A C caller can store any int in the field, and loading a value outside the enum's range is
// undefined in C++. Copying the bytes into an int lets KnownOutput turn down a 2, say, without
// that load.
int OutputOf(const sylvaxis_output& output) {
  static_assert(sizeof(sylvaxis_output) == sizeof(int), "an enum of C is an int");
  int value = 0;
  std::memcpy(&value, &output, sizeof value);
  return value;
}

bool KnownOutput(const sylvaxis_output& output) {
  const int value = OutputOf(output);
  return value == SYLVAXIS_OUTPUT_MEMORY || value == SYLVAXIS_OUTPUT_FOLDER;
}

sylvaxis_status StatusOfExitCode(int code) {
  switch (code) {
    case kExitComplete:
      return SYLVAXIS_OK;
    case kExitMessage:
      return SYLVAXIS_REFUSED;
    case kExitBreak:
      return SYLVAXIS_CANCELLED;
    default:
      return SYLVAXIS_RUNTIME_ERROR;
  }
}

void FinishResult(sylvaxis_result& result) {
  result.status = StatusOfExitCode(result.exitCode);
  // Indexed by the status, so the order must follow the enum's values: exit code 255 gives
  // SYLVAXIS_CANCELLED, 3, and so "cancelled".
  static const char* const kStatusNames[] = {"ok",        "refused",          "runtime-error",
                                             "cancelled", "invalid-argument", "no-memory"};
  nlohmann::json json = nlohmann::json::object();
  json["status"] = kStatusNames[result.status];
  json["exitCode"] = result.exitCode;
  // The console's text may hold any byte a parameter file or a scene gave.
  json["report"] = result.report;
  json["console"] = result.console;
  nlohmann::json files = nlohmann::json::array();
  // names and files run in parallel: entry i of one belongs to entry i of the other.
  for (size_t i = 0; i < result.names.size(); ++i) {
    files.push_back({{"name", result.names[i]}, {"length", result.files[i].size()}});
  }
  json["files"] = std::move(files);
  // Merged last, so a fact whose key is already set above replaces that value.
  for (auto& [key, value] : result.facts.items()) json[key] = value;
  // Bytes that are not UTF-8 are shown as U+FFFD rather than refused.
  result.json = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Reads from the descriptor's present position to its end and leaves closing it to the caller.
std::vector<uint8_t> ReadAll(int fd, const std::string& what) {
  std::vector<uint8_t> bytes;
  uint8_t block[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    // A signal came before any byte was read; nothing is lost by trying again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::system_error(errno, std::generic_category(), "cannot read " + what);
    if (got == 0) return bytes;
    bytes.insert(bytes.end(), block, block + got);
  }
}

// Three outcomes: no value when the name does not exist, no bytes for something other than a
// regular file, and otherwise the contents. Other failures throw.
std::optional<std::vector<uint8_t>> ReadBack(int folder, const std::string& name) {
  // Without waiting for a pipe's writer or taking a terminal.
  const int fd = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw std::system_error(errno, std::generic_category(), "cannot read " + name);
  }
  // Closes the descriptor on every way out below, the throws included.
  struct Closed {
    int fd;
    ~Closed() { close(fd); }
  } closed{fd};
  struct stat status;
  if (fstat(fd, &status) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot read " + name);
  }
  // Asked of the open descriptor rather than the name, so the check and the read concern the same
  // file.
  if (!S_ISREG(status.st_mode)) return std::vector<uint8_t>{};
  return ReadAll(fd, name);
}

// Here a missing file is an error, not an answer. AT_FDCWD makes a relative path start at the
// current folder.
std::vector<uint8_t> ReadBack(const std::string& path) {
  std::optional<std::vector<uint8_t>> bytes = ReadBack(AT_FDCWD, path);
  if (!bytes) throw std::system_error(ENOENT, std::generic_category(), "cannot read " + path);
  return std::move(*bytes);
}

PrivateFolder::PrivateFolder() {
  // The system's temporary folder, as TMPDIR names it.
  std::string pattern = (std::filesystem::temp_directory_path() / "sylvaxis.XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so pattern then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot make a temporary folder as " + pattern);
  }
  path_ = pattern;
}

PrivateFolder::~PrivateFolder() {
  // Only what this call made is in it: a folder of this user's, 0700, that
  // no one else can have put anything into. Links in it are removed as
  // links, never followed.
  std::error_code ignored;
  // The error_code form does not throw on a file system error, which would end the host process
  // from a destructor.
  std::filesystem::remove_all(path_, ignored);
}

// The caller owns the result and frees it with sylvaxis_result_free. The line is put into the
// console text directly, so no callback is called for it here.
sylvaxis_result* RefusedByLibrary(std::string_view program, std::string_view why) {
  auto* result = new sylvaxis_result;
  result->exitCode = kExitMessage;
  result->report = std::string(program) + ": " + std::string(why) + "\n";
  result->console = result->report;
  FinishResult(*result);
  return result;
}

// A path wins over bytes; with neither, the request is left as it came. The bytes are copied by
// length, so zero bytes among them survive.
void TakeParameterFile(const sylvaxis_grow_options& o, TreeRunRequest& request) {
  if (o.parameter_path != nullptr) {
    request.parameterPath = o.parameter_path;
  } else if (o.parameter_bytes != nullptr) {
    request.parameterBytes =
        std::string(static_cast<const char*>(o.parameter_bytes), o.parameter_length);
  }
}

}  // namespace sylvaxis::api

using sylvaxis::api::FinishResult;

extern "C" {

SYLVAXIS_API sylvaxis_status sylvaxis_result_status(const sylvaxis_result* result) {
  return result != nullptr ? result->status : SYLVAXIS_INVALID_ARGUMENT;
}

SYLVAXIS_API int sylvaxis_result_exit_code(const sylvaxis_result* result) {
  return result != nullptr ? result->exitCode : -1;
}

SYLVAXIS_API const char* sylvaxis_result_report(const sylvaxis_result* result) {
  return result != nullptr ? result->report.c_str() : "";
}

// The length matters because the text may hold zero bytes, where strlen would stop early.
SYLVAXIS_API const char* sylvaxis_result_console(const sylvaxis_result* result, size_t* length) {
  if (result == nullptr) {
    if (length != nullptr) *length = 0;
    return "";
  }
  if (length != nullptr) *length = result->console.size();
  return result->console.c_str();
}

SYLVAXIS_API size_t sylvaxis_result_file_count(const sylvaxis_result* result) {
  return result != nullptr ? result->files.size() : 0;
}

// Each out pointer may be null. With two files, indexes 0 and 1 are valid; 2 is refused and leaves
// the outputs untouched.
SYLVAXIS_API sylvaxis_status sylvaxis_result_file(const sylvaxis_result* result, size_t index,
                                                  const char** name, const uint8_t** data,
                                                  size_t* length) {
  if (result == nullptr || index >= result->files.size()) return SYLVAXIS_INVALID_ARGUMENT;
  if (name != nullptr) *name = result->names[index].c_str();
  // A file of no bytes still has a pointer to read none from.
  static const uint8_t kNone = 0;
  if (data != nullptr) *data = result->files[index].empty() ? &kNone : result->files[index].data();
  if (length != nullptr) *length = result->files[index].size();
  return SYLVAXIS_OK;
}

// The text "null" is itself valid JSON, so a caller can parse the answer either way.
SYLVAXIS_API const char* sylvaxis_result_json(const sylvaxis_result* result) {
  return result != nullptr ? result->json.c_str() : "null";
}

SYLVAXIS_API const uint8_t* sylvaxis_result_frame_rgba(const sylvaxis_result* result, int* width,
                                                       int* height) {
  const bool drawn = result != nullptr && !result->rgba.empty();
  if (width != nullptr) *width = drawn ? result->width : 0;
  if (height != nullptr) *height = drawn ? result->height : 0;
  return drawn ? result->rgba.data() : nullptr;
}

SYLVAXIS_API void sylvaxis_result_free(sylvaxis_result* result) {
  delete result;
}

SYLVAXIS_API const char* sylvaxis_version(void) {
  return sylvaxis::kVersion;
}

SYLVAXIS_API const char* sylvaxis_version_text(void) {
  // Built once, on the first call, and kept, so the pointer outlives the call.
  static const std::string text = sylvaxis::VersionText();
  return text.c_str();
}

SYLVAXIS_API int sylvaxis_api_version(void) {
  // Version 1.0 gives 1000. The macros are compiled in here, so a caller learns the library's
  // version rather than its own header's.
  return SYLVAXIS_API_VERSION_MAJOR * 1000 + SYLVAXIS_API_VERSION_MINOR;
}

}  // extern "C"
