#include "preview/preview_screen.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "ending/break_request.h"
#include "ending/console.h"
#include "ending/console_text.h"
#include "ending/file_errors.h"
#include "ending/runtime_error.h"
#include "platform/keyboard.h"
#include "platform/png_file.h"
#include "platform/presentation.h"
#include "preview/palette.h"

namespace sylvaxis {

namespace {

FrameBuffer frame;
std::unique_ptr<Presentation> presentation;  // none when the preview is not shown

// Live pictures while the tree grows: at most one per this many nanoseconds.
constexpr long kLiveIntervalNs = 1'000'000'000L / 30;
long lastShownNs = 0;

long NowNs() {
  // The coarse clock costs next to nothing and is fine enough for pacing.
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return now.tv_sec * 1'000'000'000L + now.tv_nsec;
}

void Show() {
  presentation->Show(frame);
  lastShownNs = NowNs();
}

bool IsTerminal(int fd) {
  return isatty(fd) == 1;
}

std::unique_ptr<Presentation> TerminalIfPossible() {
  if (IsTerminal(STDERR_FILENO)) return MakeTerminalPresentation(STDERR_FILENO);
  ConsoleLine(
      "SYLVAXIS_PREVIEW=terminal: standard error is not a terminal, so no preview is shown");
  return nullptr;
}

bool DisplayPresent() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// Without a window: the terminal when the keys and the console are both on
// one, otherwise none.
std::unique_ptr<Presentation> TerminalOrNone() {
  if (IsTerminal(STDIN_FILENO) && IsTerminal(STDERR_FILENO)) {
    return MakeTerminalPresentation(STDERR_FILENO);
  }
  return nullptr;
}

// The window, or what auto gives without one, saying why there is none.
std::unique_ptr<Presentation> WindowIfPossible(std::string_view asked) {
  std::string whyNot;
  if (auto window = MakeWindowPresentation(whyNot)) return window;
  auto instead = TerminalOrNone();
  ConsoleLine(
      std::string(asked) + ": no preview window (" + whyNot + "); " +
      (instead != nullptr ? "the preview is shown in the terminal" : "no preview is shown"));
  return instead;
}

// The presentation SYLVAXIS_PREVIEW asks for; notes on the console, while it
// is still the text screen, when it cannot be had.
std::unique_ptr<Presentation> ChoosePresentation() {
  const char* asked = std::getenv(kPreviewVariable);
  std::string_view choice = asked != nullptr && *asked != '\0' ? asked : "auto";
  if (choice == "none") return nullptr;
  if (choice == "terminal") return TerminalIfPossible();
  if (choice == "window") {
    if (BuildHasWindow()) return WindowIfPossible("SYLVAXIS_PREVIEW=window");
    ConsoleLine(
        "SYLVAXIS_PREVIEW=window: this build has no window; the preview is shown as for auto");
    return TerminalOrNone();
  }
  if (choice != "auto") {
    ConsoleLine("SYLVAXIS_PREVIEW=" + ConsoleEscaped(choice) +
                " is not auto, window, terminal or none; the preview is shown as for auto");
  }
  if (BuildHasWindow() && DisplayPresent()) return WindowIfPossible("SYLVAXIS_PREVIEW=auto");
  return TerminalOrNone();
}

// A key pressed in the presentation itself, taken while a wait asked.
bool presentationKeyTaken = false;
uint8_t presentationKey = 0;

// Whether a key wait must stop sleeping: a break to act on, a picture to
// show again, or a key pressed in the presentation.
bool WaitHasWork() {
  if (BreakRequested()) return true;
  if (presentation == nullptr) return false;
  if (presentation->NeedsRedraw()) return true;
  if (!presentationKeyTaken) presentationKeyTaken = presentation->TakeKey(presentationKey);
  return presentationKeyTaken;
}

}  // namespace

FrameBuffer& PreviewFrame() {
  return frame;
}

void SetPreviewMode() {
  std::memset(frame.pixels, 0, sizeof frame.pixels);
  presentation = ChoosePresentation();
  if (presentation != nullptr) {
    presentation->Open(Palette8(BuildPalette()));
    lastShownNs = NowNs();
  }
}

void RestoreTextMode() {
  if (presentation != nullptr) {
    presentation->Close();
    presentation.reset();
  }
  GiveBackKeyboard();
}

void WaitForKey() {
  for (;;) {
    if (BreakRequested()) ActOnBreak();
    if (presentation != nullptr && presentation->NeedsRedraw()) Show();
    uint8_t character = 0;
    KeyRead read;
    if (WaitHasWork() && presentationKeyTaken) {
      presentationKeyTaken = false;
      character = presentationKey;
      read = KeyRead::kCharacter;
    } else {
      read = ReadKeyCharacter(WaitHasWork, character,
                              presentation != nullptr ? presentation->KeyPollMs() : -1);
    }
    if (read == KeyRead::kStopped) continue;
    if (read == KeyRead::kCharacter && character == kBreakCharacter) RequestBreak();
    if (BreakRequested()) ActOnBreak();
    return;
  }
}

bool PreviewShown() {
  return presentation != nullptr;
}

void PresentPreview() {
  if (presentation != nullptr) Show();
}

void NoticeBreakIfMarked() {
  // A first Ctrl-C is taken at the final key wait; say so at once, since
  // the tree may take long to complete.
  static bool breakNoticed = false;
  if (!BreakRequested() || breakNoticed) return;
  breakNoticed = true;
  if (presentation == nullptr || !presentation->ShowNotice(kBreakNotice)) {
    NoticeLine(kBreakNotice);
  }
}

void PresentLiveIfDue() {
  NoticeBreakIfMarked();
  if (presentation == nullptr) return;
  if (NowNs() - lastShownNs >= kLiveIntervalNs || presentation->NeedsRedraw()) Show();
}

void WriteSnapshotIfAsked() {
  const char* path = std::getenv(kSnapshotVariable);
  if (path == nullptr || *path == '\0') return;
  const Palette palette8 = Palette8(BuildPalette());
  if (auto fault = WriteIndexedPng(path, frame.pixels, kScreenWidth, kScreenHeight, palette8)) {
    RuntimeError(RuntimeErrorCodeFor(fault->operation, fault->error), place::kSnapshot,
                 FaultCause{path, fault->error});
  }
}

}  // namespace sylvaxis
