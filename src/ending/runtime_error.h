// The runtime error report: the one way a fault that Sylvaxis does not handle
// itself ends the run. It writes
//     Runtime error NNN at SSSS:OOOO.
// and CR LF on the standard output, and exits with code NNN. Nothing is
// cleaned up, except that the user's terminal is given back first so that the
// report can be read.
//
// The place SSSS:OOOO names the failing operation: SSSS the subsystem, OOOO
// the site within it. Every site has its own constant below, so a report says
// exactly where it came from.
#pragma once

#include <cstdint>

namespace sylvaxis {

// Exit codes of a run.
enum ExitCode : int {
  kExitComplete = 0,
  kExitMessage = 1,  // after a message of the system's own
  kExitBreak = 255,  // Ctrl-C
};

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
};

// Every site that can end the run with a report.
namespace place {
// Subsystem 0001: numbers.
inline constexpr FaultPlace kAdd{0x0001, 0x0010};
inline constexpr FaultPlace kSubtract{0x0001, 0x0020};
inline constexpr FaultPlace kMultiply{0x0001, 0x0030};
inline constexpr FaultPlace kDivide{0x0001, 0x0040};
inline constexpr FaultPlace kStoreReal48{0x0001, 0x0050};
inline constexpr FaultPlace kRoundToInt{0x0001, 0x0060};
inline constexpr FaultPlace kConvert{0x0001, 0x0070};
// Subsystem 0002: parameters.
inline constexpr FaultPlace kParameterRead{0x0002, 0x0010};
inline constexpr FaultPlace kParameterClose{0x0002, 0x0020};
// Subsystem 0003: growth.
inline constexpr FaultPlace kGrowthDepth{0x0003, 0x0010};
// Subsystem 0004: scene output.
inline constexpr FaultPlace kCreateBranchPart{0x0004, 0x0010};
inline constexpr FaultPlace kWriteBranchPart{0x0004, 0x0020};
inline constexpr FaultPlace kCloseBranchPart{0x0004, 0x0030};
inline constexpr FaultPlace kCreateLeafPart{0x0004, 0x0040};
inline constexpr FaultPlace kWriteLeafPart{0x0004, 0x0050};
inline constexpr FaultPlace kCloseLeafPart{0x0004, 0x0060};
inline constexpr FaultPlace kOpenBranchPart{0x0004, 0x0070};
inline constexpr FaultPlace kReadBranchPart{0x0004, 0x0080};
inline constexpr FaultPlace kOpenLeafPart{0x0004, 0x0090};
inline constexpr FaultPlace kReadLeafPart{0x0004, 0x00A0};
inline constexpr FaultPlace kCreateScene{0x0004, 0x00B0};
inline constexpr FaultPlace kWriteScene{0x0004, 0x00C0};
inline constexpr FaultPlace kCloseScene{0x0004, 0x00D0};
inline constexpr FaultPlace kClosePartRead{0x0004, 0x00E0};
// Subsystem 0005: preview.
inline constexpr FaultPlace kSnapshot{0x0005, 0x0010};
// Subsystem 0006: console.
inline constexpr FaultPlace kConsoleWrite{0x0006, 0x0010};
}  // namespace place

// Raises the fault (ending/fault.h): on a thread that catches faults it
// travels as a value; otherwise the report is written and the run ends with
// exit code `code`. Never returns.
[[noreturn]] void RuntimeError(int code, FaultPlace where);

// Writes the report and ends the run with exit code `code`, on any thread.
[[noreturn]] void ReportRuntimeError(int code, FaultPlace where);

// The report line itself, without its CR LF: "Runtime error 003 at 0004:00B0."
// Writes exactly 31 characters and a terminating zero into `out`.
void FormatRuntimeErrorReport(int code, FaultPlace where, char (&out)[32]);

}  // namespace sylvaxis
