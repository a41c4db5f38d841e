// A fault as a value: what ended the run, where, and on which file. Every
// fault is thrown as this one value, from any depth and on any thread; the
// core never ends the process. The grower's stages run on several threads;
// a fault raised in one of them is caught at its record's boundary and
// travels as a value with the record's sequence number, so that the first
// fault in record order is the one handed on, by the main thread, once every
// earlier record has been written. Only the programs' layer (src/program)
// turns a fault into the runtime error report, a message or "^C" and an
// exit code; a library hands it to its caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ending/runtime_error.h"

namespace sylvaxis {

struct Fault {
  int code = 0;                   // runtime error code, kExitMessage or kExitBreak; 0: none
  FaultPlace place{};             // where, for a runtime error
  FaultCause cause{};             // the file and the system's error number, if any
  const char* message = nullptr;  // the check's message, for kExitMessage
  // For kExitMessage without `message`: lines written as they stand, one
  // console line each (the parameter file's own messages, which have no
  // prefix).
  std::vector<std::string> lines;
  // The file's name, owned, once the fault is raised: the fault outlives the
  // frames it was raised in, which `cause.file` may point into.
  std::optional<std::string> causeFile;
};

// A runtime error as a fault.
inline Fault RuntimeFault(int code, FaultPlace where, FaultCause cause = {}) {
  return Fault{code, where, cause, nullptr, {}, {}};
}

// One of the system's own messages ("Error: " and the text, exit code 1).
inline Fault MessageFault(const char* message) {
  return Fault{kExitMessage, {}, {}, message, {}, {}};
}

// Lines of a message written as they stand, the last one ending the run with
// exit code 1.
inline Fault LinesFault(std::vector<std::string> lines) {
  return Fault{kExitMessage, {}, {}, nullptr, std::move(lines), {}};
}

// A break: Ctrl-C, or a caller that cancels the run (exit code 255).
inline Fault BreakFault() {
  return Fault{kExitBreak, {}, {}, nullptr, {}, {}};
}

// The file the fault concerns, or nullptr.
inline const char* FileOf(const Fault& fault) {
  return fault.causeFile ? fault.causeFile->c_str() : fault.cause.file;
}

// The fault's message as the console shows it, a line each: "Error: " and
// the message, or its lines; none for a runtime error or a break.
std::vector<std::string> MessageLinesOf(const Fault& fault);

// Throws the fault, its file's name owned by it. Never returns.
[[noreturn]] void RaiseFault(const Fault& fault);

}  // namespace sylvaxis
