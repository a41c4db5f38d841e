#include "ending/tool_ending.h"

#include <termios.h>
#include <unistd.h>

#include "ending/write_whole.h"

namespace sylvaxis {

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

}  // namespace sylvaxis
