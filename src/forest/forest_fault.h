// The forest's faults are the system's one fault type (ending/fault.h): a
// refusal of the forest's own is a fault of exit code 1 with its one line,
// which the forest says after its name; a system call that failed is a
// fault with the system's error number, which its caller says in words
// (on the loop's thread: strerror is not for two threads at once). A step
// that may be refused gives back a Refusal, empty when it went through.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ending/fault.h"

namespace sylvaxis::forest {

using Refusal = std::optional<Fault>;

// The forest's refusal that says `line`.
inline Fault Refused(std::string line) {
  return LinesFault({std::move(line)});
}

// A system call that failed with `error` (errno).
inline Fault SystemFault(int error) {
  Fault fault = LinesFault({});
  fault.cause.systemError = error;
  return fault;
}

// Why: the fault's own line, or the system's reason.
inline std::string ReasonOf(const Fault& fault) {
  if (!fault.lines.empty()) return fault.lines.front();
  return std::strerror(fault.cause.systemError);
}

// What the fault says: its own line, or `failed` (what could not be done)
// and the system's reason.
inline std::string LineOf(const Fault& fault, std::string_view failed = {}) {
  if (!fault.lines.empty()) return fault.lines.front();
  return std::string(failed) + ": " + ReasonOf(fault);
}

}  // namespace sylvaxis::forest
