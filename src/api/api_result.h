// The library's side of include/sylvaxis.h: what a result holds, and the one
// way every entry turns what the run gave (or threw) into a status and a
// result. No C++ type crosses the header; nothing a call throws leaves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ending/fault.h"
#include "growth/tree_run.h"
#include "sylvaxis.h"

struct sylvaxis_result {
  sylvaxis_status status = SYLVAXIS_OK;
  int exitCode = 0;
  std::string report;   // the lines the program ends with, each with its "\n"
  std::string console;  // every console line, each with its "\n"
  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> files;
  nlohmann::json facts = nlohmann::json::object();  // what the call adds to the JSON
  std::string json;                                 // made by FinishResult
  std::vector<uint8_t> rgba;                        // the three views, when drawn
  std::vector<uint8_t> png;                         // the same as the snapshot's PNG
  int width = 0, height = 0;
};

// Whether the caller's options record (of `size` bytes, as its header laid
// it out) reaches to the end of `field`: the fields of interface 1.0 end at
// `user`, and any added later are read only where the size covers them.
#define SYLVAXIS_OPTIONS_GIVE(type, options, field) \
  ((options)->size >= offsetof(type, field) + sizeof((options)->field))

namespace sylvaxis::api {

// A call's console: each line kept in the result and handed to the
// caller's function as it comes.
struct CallConsole {
  sylvaxis_result* result;
  sylvaxis_console_fn function;
  void* user;
  void operator()(std::string_view line) const;
};

// A C caller may store any int in an enum's field: its value as stored, and
// whether it is one of the outputs.
int OutputOf(const sylvaxis_output& output);
bool KnownOutput(const sylvaxis_output& output);

// The status of an exit code: 0 complete, 1 refused, 255 stopped, any other
// a runtime error.
sylvaxis_status StatusOfExitCode(int code);

// The report the program ends a faulty run with, each line with its "\n",
// and on the console what it says there besides (a grow's and a reading's).
void ReportFault(const Fault& fault, sylvaxis_result& result, const CallConsole& console);

// Sets the status from the exit code and makes the result's JSON.
void FinishResult(sylvaxis_result& result);

// The parameter file a grow's options name, for the run: its path, or its
// bytes when no path is given, or neither (the default tree).
void TakeParameterFile(const sylvaxis_grow_options& o, TreeRunRequest& request);

// What is left to read from fd, read whole; throws std::system_error
// naming `what`.
std::vector<uint8_t> ReadAll(int fd, const std::string& what);

// The bytes of the file `name` a call made in `folder` (AT_FDCWD: as the
// process names it), read whole, or nullopt where there is no such file;
// throws std::system_error. A device, a pipe or a terminal there (named
// so, or behind a link), which the run wrote in place, gives no bytes: what
// went to it cannot be read back, and reading it could wait or never end.
std::optional<std::vector<uint8_t>> ReadBack(int folder, const std::string& name);

// The same of a file that must be there, at `path`.
std::vector<uint8_t> ReadBack(const std::string& path);

// A folder of this call's own under the system's temporary folder, removed
// with everything in it when the value goes.
class PrivateFolder {
 public:
  PrivateFolder();
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The PNG file of the three views' palette indexes, as the program's
// snapshot writes it (src/api/frame_png.cpp).
std::vector<uint8_t> FramePng(const uint8_t* pixels);

// A result that says, in one line of `program`'s, why the library itself
// could not do the call (its temporary folder could not be made, a file it
// made could not be read back): SYLVAXIS_REFUSED, exit code 1.
sylvaxis_result* RefusedByLibrary(std::string_view program, std::string_view why);

// Runs `call`, which fills the result and returns SYLVAXIS_INVALID_ARGUMENT
// when it did nothing. std::bad_alloc is SYLVAXIS_NO_MEMORY without a result;
// any other exception a result of RefusedByLibrary. Nothing escapes.
template <typename Call>
sylvaxis_status Guarded(std::string_view program, sylvaxis_result** result, Call&& call) noexcept {
  if (result == nullptr) return SYLVAXIS_INVALID_ARGUMENT;
  *result = nullptr;
  sylvaxis_result* made = nullptr;
  try {
    try {
      made = new sylvaxis_result;
      if (call(*made) == SYLVAXIS_INVALID_ARGUMENT) {
        delete made;
        return SYLVAXIS_INVALID_ARGUMENT;
      }
      *result = made;
      return made->status;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      delete made;
      made = nullptr;
      *result = RefusedByLibrary(program, e.what());
      return SYLVAXIS_REFUSED;
    } catch (...) {
      delete made;
      made = nullptr;
      *result = RefusedByLibrary(program, "the call failed");
      return SYLVAXIS_REFUSED;
    }
  } catch (...) {
    delete made;
    return SYLVAXIS_NO_MEMORY;
  }
}

}  // namespace sylvaxis::api
