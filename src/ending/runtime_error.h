// The runtime error report: the one way a fault that Sylvaxis does not handle
// itself ends the program (src/program writes it). It writes
//     Runtime error NNN at SSSS:OOOO.
// as one line on the standard output, and exits with code NNN. Nothing is
// cleaned up, except that the user's terminal is given back first so that the
// report can be read. A line of our own on the console then says the same in
// words: what failed, on which file, and the system's reason.
//
// The place SSSS:OOOO names the failing operation: SSSS the subsystem, OOOO
// the site within it. Every site has its own constant below, so a report says
// exactly where it came from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ending/exit_codes.h"

namespace sylvaxis {

// Codes of the runtime error report, which are also the exit codes.
enum RuntimeErrorCode : int {
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorDiskFull = 101,
  kErrorDeviceFault = 150,  // plus the device's error number
  kErrorDivisionByZero = 200,
  kErrorStackOverflow = 202,
  kErrorFloatingOverflow = 205,
  kErrorInvalidOperation = 207,
};

struct FaultPlace {
  uint16_t segment;
  uint16_t offset;
  // What was being done there, for the explanation after the report: what
  // cannot be done to a file ("create the scene file"), or for an arithmetic
  // fault what was being computed ("storing a six-byte real").
  const char* action = "";
};

// The file a fault concerns and the system's error number (errno), when
// there are such.
struct FaultCause {
  const char* file = nullptr;
  int systemError = 0;
};

// Every site that can end the run with a report.
namespace place {
// Subsystem 0001: numbers.
inline constexpr FaultPlace kAdd{0x0001, 0x0010, "adding"};
inline constexpr FaultPlace kSubtract{0x0001, 0x0020, "subtracting"};
inline constexpr FaultPlace kMultiply{0x0001, 0x0030, "multiplying"};
inline constexpr FaultPlace kDivide{0x0001, 0x0040, "dividing"};
inline constexpr FaultPlace kStoreReal48{0x0001, 0x0050, "storing a six-byte real"};
inline constexpr FaultPlace kRoundToInt{0x0001, 0x0060, "rounding to a whole number"};
inline constexpr FaultPlace kConvert{0x0001, 0x0070, "converting a number"};
// Subsystem 0002: parameters.
inline constexpr FaultPlace kParameterRead{0x0002, 0x0010, "read the parameter file"};
inline constexpr FaultPlace kParameterClose{0x0002, 0x0020, "close the parameter file"};
// Subsystem 0003: growth.
inline constexpr FaultPlace kGrowthDepth{0x0003, 0x0010, "growing the tree"};
// Subsystem 0004: scene output.
inline constexpr FaultPlace kCreateBranchPart{0x0004, 0x0010, "create the branch part file"};
inline constexpr FaultPlace kWriteBranchPart{0x0004, 0x0020, "write the branch part file"};
inline constexpr FaultPlace kCloseBranchPart{0x0004, 0x0030, "close the branch part file"};
inline constexpr FaultPlace kCreateLeafPart{0x0004, 0x0040, "create the leaf part file"};
inline constexpr FaultPlace kWriteLeafPart{0x0004, 0x0050, "write the leaf part file"};
inline constexpr FaultPlace kCloseLeafPart{0x0004, 0x0060, "close the leaf part file"};
inline constexpr FaultPlace kOpenBranchPart{0x0004, 0x0070, "open the branch part file"};
inline constexpr FaultPlace kReadBranchPart{0x0004, 0x0080, "read the branch part file"};
inline constexpr FaultPlace kOpenLeafPart{0x0004, 0x0090, "open the leaf part file"};
inline constexpr FaultPlace kReadLeafPart{0x0004, 0x00A0, "read the leaf part file"};
inline constexpr FaultPlace kCreateScene{0x0004, 0x00B0, "create the scene file"};
inline constexpr FaultPlace kWriteScene{0x0004, 0x00C0, "write the scene file"};
inline constexpr FaultPlace kCloseScene{0x0004, 0x00D0, "close the scene file"};
inline constexpr FaultPlace kClosePartRead{0x0004, 0x00E0, "close a part file after reading it"};
// Subsystem 0005: preview.
inline constexpr FaultPlace kSnapshot{0x0005, 0x0010, "write the snapshot"};
// Subsystem 0006: console.
inline constexpr FaultPlace kConsoleWrite{0x0006, 0x0010, "write to the console"};
}  // namespace place

// Raises the fault (ending/fault.h): it travels as a value to whoever runs
// the run. Never returns.
[[noreturn]] void RuntimeError(int code, FaultPlace where, FaultCause cause = {});

// The line the console gets after the report: "sylvaxis: ", the explanation
// and "\n", cut to fit `out`. Returns its length. Safe in a signal handler.
size_t FormatRuntimeErrorExplanationLine(int code, FaultPlace where, FaultCause cause,
                                         char (&out)[1024]);

// The explanation the console gets after the report, without "sylvaxis: "
// and its line end: "cannot create the scene file x.inc: No such file or
// directory", "division by zero while dividing". Writes at most `size` - 1
// characters and a terminating zero; returns how many it wrote. Safe in a
// signal handler.
size_t ExplainRuntimeError(int code, FaultPlace where, FaultCause cause, char* out, size_t size);

// The report line itself, without its line end: "Runtime error 003 at 0004:00B0."
// Writes exactly 31 characters and a terminating zero into `out`.
void FormatRuntimeErrorReport(int code, FaultPlace where, char (&out)[32]);

}  // namespace sylvaxis
