// A fault as a value: what ended the run, where, and on which file. The
// grower's stages run on several threads; a fault raised in one of them is
// caught at its record's boundary and travels as a value with the record's
// sequence number, so that the first fault in record order is the one
// reported, by the main thread, once every earlier record has been written.
//
// On a thread that does not catch faults (the default), raising one reports
// it at once: the runtime error report, or a message and exit code 1.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ending/runtime_error.h"

namespace sylvaxis {

struct Fault {
  int code = 0;                   // runtime error code, or kExitMessage for a message
  FaultPlace place{};             // where, for a runtime error
  FaultCause cause{};             // the file and the system's error number, if any
  const char* message = nullptr;  // the check's message, for kExitMessage
  // For kExitMessage without `message`: lines written as they stand, one
  // console line each (the parameter file's own messages, which have no
  // prefix).
  std::vector<std::string> lines;
};

// A runtime error as a fault.
inline Fault RuntimeFault(int code, FaultPlace where, FaultCause cause = {}) {
  return Fault{code, where, cause, nullptr, {}};
}

// One of the system's own messages ("Error: " and the text, exit code 1).
inline Fault MessageFault(const char* message) {
  return Fault{kExitMessage, {}, {}, message, {}};
}

// Lines of a message written as they stand, the last one ending the run with
// exit code 1.
inline Fault LinesFault(std::vector<std::string> lines) {
  return Fault{kExitMessage, {}, {}, nullptr, std::move(lines)};
}

// Ends the run with the fault: the runtime error report for a runtime error,
// "Error: " and the message for a message, or its lines. Never returns.
[[noreturn]] void ReportFault(const Fault& fault);

// Raises the fault: throws it on a thread that catches faults, otherwise
// reports it.
[[noreturn]] void RaiseFault(const Fault& fault);

// While one lives, faults raised on this thread are thrown as Fault values
// instead of ending the run. Nested scopes keep catching.
class CatchingFaults {
 public:
  CatchingFaults();
  ~CatchingFaults();
  CatchingFaults(const CatchingFaults&) = delete;
  CatchingFaults& operator=(const CatchingFaults&) = delete;

 private:
  bool previous_;
};

// Reports faults at once on this thread from now on (a signal handler that
// ends the run must never throw).
void StopCatchingFaults();

}  // namespace sylvaxis
