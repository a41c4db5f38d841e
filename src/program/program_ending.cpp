#include "program/program_ending.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#include "ending/break_request.h"
#include "ending/console.h"
#include "ending/exit_codes.h"
#include "ending/exit_guard.h"
#include "ending/file_errors.h"
#include "ending/write_whole.h"

namespace sylvaxis {

namespace {

// The break the SIGINT handler marks: the program's run's.
std::atomic<BreakRequest*> handledBreak{nullptr};

extern "C" void OnInterrupt(int) {
  if (BreakRequest* request = handledBreak.load()) RequestBreakAgain(*request);
}

// The message's lines, the last once the terminal is given back. A line
// that cannot be written, or a break pending meanwhile, ends the program
// its own way instead.
[[noreturn]] void EndWithMessage(Console& console, const Fault& fault) {
  const std::vector<std::string> lines = MessageLinesOf(fault);
  try {
    for (size_t i = 0; i + 1 < lines.size(); ++i) ConsoleLine(console, lines[i]);
    RestoreBeforeExit();
    if (!lines.empty()) ConsoleLine(console, lines.back());
  } catch (const Fault& instead) {
    ExitWithFault(console, instead);
  }
  EndProgram(kExitMessage);
}

}  // namespace

void ExitWithFault(Console& console, const Fault& fault) {
  if (fault.code == kExitComplete) EndProgram(kExitComplete);
  if (fault.code == kExitBreak) EndWithBreak();
  if (fault.code == kExitMessage) EndWithMessage(console, fault);
  ReportRuntimeError(fault.code, fault.place, FaultCause{FileOf(fault), fault.cause.systemError});
}

void EndProgram(int code) {
  RestoreBeforeExit();
  std::fflush(nullptr);
  _exit(code);
}

void ReportRuntimeError(int code, FaultPlace where, FaultCause cause) {
  // The terminal comes back first, so the report is readable on the screen
  // the user had.
  RestoreBeforeExit();
  char line[32];
  FormatRuntimeErrorReport(code, where, line);
  char out[32];
  for (int i = 0; i < 31; ++i) out[i] = line[i];
  out[31] = '\n';
  // The report is the last word of the run; nothing is left to report a
  // failure of this write to.
  WriteWhole(STDOUT_FILENO, out, sizeof out);
  // The same in words, on the console. A console that cannot be written to
  // is itself the fault being reported, so it is not tried again.
  if (where.segment != place::kConsoleWrite.segment) {
    char explanation[1024];
    const size_t length = FormatRuntimeErrorExplanationLine(code, where, cause, explanation);
    WriteWhole(STDERR_FILENO, explanation, length);
  }
  _exit(code);
}

void EndWithBreak() {
  // No further break may start this again half way; the one that comes
  // first ends the run.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_BLOCK, &interrupt, nullptr);
  // Key presses typed ahead at the terminal would otherwise reach the shell.
  struct termios settings;
  if (tcgetattr(STDIN_FILENO, &settings) == 0) tcflush(STDIN_FILENO, TCIFLUSH);
  RestoreBeforeExit();
  if (const int error = WriteWhole(STDERR_FILENO, kBreakLine, sizeof kBreakLine - 1)) {
    ReportRuntimeError(RuntimeErrorCodeForWrite(error), place::kConsoleWrite);
  }
  _exit(kExitBreak);
}

void InstallBreakHandler(BreakRequest& request) {
  request.endAtOnce = EndWithBreak;
  handledBreak = &request;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a key wait blocked in read() wakes up
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace sylvaxis
