#include "ending/runtime_error.h"

#include <string.h>

#include "ending/console_text.h"
#include "ending/fault.h"

namespace sylvaxis {

namespace {

// Builds a line in a fixed buffer, cutting what does not fit: the report may
// be made inside a signal handler, where nothing may be allocated.
struct LineBuffer {
  char text[1024];
  size_t used = 0;
  void Add(const char* piece) {
    while (piece != nullptr && *piece != '\0' && used < sizeof text) text[used++] = *piece++;
  }
  // Outside text, such as a file's name, with its control characters escaped.
  void AddEscaped(const char* piece) {
    if (piece != nullptr) used += ConsoleEscapedInto(piece, text + used, sizeof text - used);
  }
};

// What an arithmetic or growth fault means, by its code.
const char* MeaningOf(int code) {
  switch (code) {
    case kErrorDivisionByZero:
      return "division by zero";
    case kErrorStackOverflow:
      return "the tree is deeper than 32768 segments (a stoplength of 0 or less, or a minfactor "
             "very close to 1, makes it endless)";
    case kErrorFloatingOverflow:
      return "a number too large (beyond the six-byte real's 1.7E+38)";
    case kErrorInvalidOperation:
      return "an invalid floating-point operation";
    default:
      return "a fault";
  }
}

// The system's words for an error number. glibc's strerrordesc_np reads a
// fixed table: no locale, no allocation. The WebAssembly C library has no
// such call, and its strerror reads a fixed table too.
const char* ReasonOf(int error) {
#ifdef __GLIBC__
  return strerrordesc_np(error);
#else
  return strerror(error);
#endif
}

void Explain(int code, FaultPlace where, FaultCause cause, LineBuffer& line) {
  const bool fileFault =
      cause.systemError != 0 || cause.file != nullptr || code < kErrorDivisionByZero;
  if (fileFault) {
    line.Add("cannot ");
    line.Add(where.action);
    if (cause.file != nullptr) {
      line.Add(" ");
      line.AddEscaped(cause.file);
    }
    if (cause.systemError != 0) {
      line.Add(": ");
      const char* reason = ReasonOf(cause.systemError);
      line.Add(reason != nullptr ? reason : "unknown error");
    }
    return;
  }
  line.Add(MeaningOf(code));
  if (code != kErrorStackOverflow && where.action[0] != '\0') {
    line.Add(" while ");
    line.Add(where.action);
  }
}

}  // namespace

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

size_t ExplainRuntimeError(int code, FaultPlace where, FaultCause cause, char* out, size_t size) {
  if (size == 0) return 0;
  LineBuffer line;
  Explain(code, where, cause, line);
  const size_t used = line.used < size - 1 ? line.used : size - 1;
  for (size_t i = 0; i < used; ++i) out[i] = line.text[i];
  out[used] = '\0';
  return used;
}

void RuntimeError(int code, FaultPlace where, FaultCause cause) {
  RaiseFault(RuntimeFault(code, where, cause));
}

size_t FormatRuntimeErrorExplanationLine(int code, FaultPlace where, FaultCause cause,
                                         char (&out)[1024]) {
  LineBuffer explanation;
  explanation.Add("sylvaxis: ");
  Explain(code, where, cause, explanation);
  if (explanation.used == sizeof explanation.text) --explanation.used;
  explanation.text[explanation.used++] = '\n';
  for (size_t i = 0; i < explanation.used; ++i) out[i] = explanation.text[i];
  return explanation.used;
}

}  // namespace sylvaxis
