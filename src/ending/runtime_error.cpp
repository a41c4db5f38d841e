#include "ending/runtime_error.h"

#include <unistd.h>

#include <cstdlib>

#include "ending/exit_guard.h"
#include "ending/fault.h"

namespace sylvaxis {

void FormatRuntimeErrorReport(int code, FaultPlace where, char (&out)[32]) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr char kTemplate[] = "Runtime error 000 at 0000:0000.";
  static_assert(sizeof kTemplate == 32);
  for (int i = 0; i < 32; ++i) out[i] = kTemplate[i];
  unsigned value = static_cast<unsigned>(code) % 1000;
  for (int i = 16; i >= 14; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
  for (int i = 0; i < 4; ++i) {
    out[21 + i] = kHex[(where.segment >> (12 - 4 * i)) & 0xF];
    out[26 + i] = kHex[(where.offset >> (12 - 4 * i)) & 0xF];
  }
}

void RuntimeError(int code, FaultPlace where) {
  RaiseFault(RuntimeFault(code, where));
}

void ReportRuntimeError(int code, FaultPlace where) {
  // The terminal comes back first, so the report is readable on the screen
  // the user had.
  RestoreBeforeExit();
  char line[32];
  FormatRuntimeErrorReport(code, where, line);
  char out[33];
  for (int i = 0; i < 31; ++i) out[i] = line[i];
  out[31] = '\r';
  out[32] = '\n';
  // The report is the last word of the run; nothing is left to report a
  // failure of this write to.
  [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, out, sizeof out);
  _exit(code);
}

}  // namespace sylvaxis
