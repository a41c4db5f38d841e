// The ways out of a run, for the fuzz targets: each throws RunEnded
// where the program would exit.
#include "fuzz_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "ending/console.h"
#include "ending/fault.h"

namespace sylvaxis {

namespace {
std::vector<std::string> lines;
}  // namespace

void ConsoleLine(Console&, std::string_view text) {
  lines.emplace_back(text);
}

void NoticeLine(Console&, std::string_view text) {
  lines.emplace_back(text);
}

void FailWith(std::string_view message) {
  FailWithLine("Error: " + std::string(message));
}

void FailWithLine(std::string_view text) {
  lines.emplace_back(text);
  throw fuzzing::RunEnded{kExitMessage, {0, 0}};
}

void ActOnBreak() {
  throw fuzzing::RunEnded{kExitBreak, {0, 0}};
}

void RuntimeError(int code, FaultPlace where, FaultCause) {
  throw fuzzing::RunEnded{code, where};
}

// Every raised fault: its message's lines on the console first, as the
// program would write them.
void RaiseFault(const Fault& fault) {
  if (fault.code == kExitMessage && fault.message != nullptr) FailWith(fault.message);
  for (const std::string& line : fault.lines) lines.emplace_back(line);
  throw fuzzing::RunEnded{fault.code, fault.place};
}

namespace fuzzing {

const std::vector<std::string>& ConsoleLines() {
  return lines;
}

void ClearConsole() {
  lines.clear();
}

int LowestFreeDescriptor() {
  const int fd = dup(STDERR_FILENO);
  if (fd >= 0) close(fd);
  return fd;
}

}  // namespace fuzzing
}  // namespace sylvaxis
