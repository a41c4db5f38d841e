#include "program/tool_ending.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "ending/write_whole.h"

namespace sylvaxis {

namespace {

extern "C" void OnBreak(int) {
  EndToolWithBreak();
}

}  // namespace

std::string UsageHint(std::string_view program) {
  return " (" + std::string(program) + " --help tells more)";
}

void EndToolWithBreak() {
  // Key presses typed ahead at the terminal would otherwise reach the shell.
  struct termios settings;
  if (tcgetattr(STDIN_FILENO, &settings) == 0) tcflush(STDIN_FILENO, TCIFLUSH);
  // The tool's console may be gone (a closed pipe): the break ends the run
  // all the same.
  WriteWhole(STDERR_FILENO, kBreakLine, sizeof kBreakLine - 1);
  _exit(kExitBreak);
}

void EndToolOnBreak() {
  struct sigaction action = {};
  action.sa_handler = OnBreak;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace sylvaxis
