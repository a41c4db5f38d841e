#include "ending/console.h"

#include <errno.h>
#include <unistd.h>

#include <string>

#include "ending/break_request.h"
#include "ending/console_text.h"
#include "ending/fault.h"
#include "ending/file_errors.h"
#include "ending/runtime_error.h"
#include "ending/write_whole.h"

namespace sylvaxis {

namespace {

void WriteAll(std::string_view text) {
  if (const int error = WriteWhole(STDERR_FILENO, text.data(), text.size())) {
    RuntimeError(RuntimeErrorCodeForWrite(error), place::kConsoleWrite);
  }
}

}  // namespace

void ConsoleLine(Console& console, std::string_view text) {
  ActOnPendingBreak(console);
  if (console.sink) {
    console.sink(text);
    return;
  }
  // Our own lines show outside text escaped already; the dialogue's lines
  // keep their bytes for a file or a pipe, but a terminal never gets a
  // control character to act on.
  std::string line = isatty(STDERR_FILENO) == 1 ? TerminalShown(text) : std::string(text);
  line += '\n';
  WriteAll(line);
}

void NoticeLine(Console& console, std::string_view text) {
  if (console.sink) {
    console.sink(text);
    return;
  }
  std::string line(text);
  line += '\n';
  (void)WriteWhole(STDERR_FILENO, line.data(), line.size());
}

void FailWith(std::string_view message) {
  std::string line = "Error: ";
  line += message;
  FailWithLine(line);
}

void FailWithLine(std::string_view text) {
  RaiseFault(LinesFault({std::string(text)}));
}

void ActOnBreak() {
  RaiseFault(BreakFault());
}

}  // namespace sylvaxis
