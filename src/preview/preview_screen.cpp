#include "preview/preview_screen.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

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

// Live pictures while the tree grows: at most one per this many nanoseconds.
constexpr long kLiveIntervalNs = 1'000'000'000L / 30;

long NowNs() {
  // The coarse clock costs next to nothing and is fine enough for pacing.
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return now.tv_sec * 1'000'000'000L + now.tv_nsec;
}

void Show(Preview& preview) {
  preview.presentation->Show(preview.frame);
  preview.lastShownNs = NowNs();
}

bool IsTerminal(int fd) {
  return isatty(fd) == 1;
}

std::unique_ptr<Presentation> TerminalIfPossible(const PreviewSettings& settings,
                                                 Console& console) {
  if (IsTerminal(STDERR_FILENO)) return MakeTerminalPresentation(STDERR_FILENO, settings.probes);
  ConsoleLine(
      console,
      "SYLVAXIS_PREVIEW=terminal: standard error is not a terminal, so no preview is shown");
  return nullptr;
}

// Without a window: the terminal when the keys and the console are both on
// one, otherwise none.
std::unique_ptr<Presentation> TerminalOrNone(const PreviewSettings& settings) {
  if (IsTerminal(STDIN_FILENO) && IsTerminal(STDERR_FILENO)) {
    return MakeTerminalPresentation(STDERR_FILENO, settings.probes);
  }
  return nullptr;
}

// The window, or what auto gives without one, saying why there is none.
std::unique_ptr<Presentation> WindowIfPossible(const PreviewSettings& settings, Console& console,
                                               std::string_view asked) {
  std::string whyNot;
  if (auto window = MakeWindowPresentation(whyNot, console.breakRequest, settings.probes)) {
    return window;
  }
  auto instead = TerminalOrNone(settings);
  ConsoleLine(console, std::string(asked) + ": no preview window (" + whyNot + "); " +
                           (instead != nullptr ? "the preview is shown in the terminal"
                                               : "no preview is shown"));
  return instead;
}

// The presentation SYLVAXIS_PREVIEW asks for; notes on the console, while it
// is still the text screen, when it cannot be had.
std::unique_ptr<Presentation> ChoosePresentation(const PreviewSettings& settings,
                                                 Console& console) {
  const std::string_view choice =
      settings.choice.empty() ? std::string_view("auto") : std::string_view(settings.choice);
  if (choice == "none") return nullptr;
  if (choice == "terminal") return TerminalIfPossible(settings, console);
  if (choice == "window") {
    if (BuildHasWindow()) return WindowIfPossible(settings, console, "SYLVAXIS_PREVIEW=window");
    ConsoleLine(
        console,
        "SYLVAXIS_PREVIEW=window: this build has no window; the preview is shown as for auto");
    return TerminalOrNone(settings);
  }
  if (choice != "auto") {
    ConsoleLine(console,
                "SYLVAXIS_PREVIEW=" + ConsoleEscaped(choice) +
                    " is not auto, window, terminal or none; the preview is shown as for auto");
  }
  if (BuildHasWindow() &&
      (!settings.probes.display.empty() || !settings.probes.waylandDisplay.empty())) {
    return WindowIfPossible(settings, console, "SYLVAXIS_PREVIEW=auto");
  }
  return TerminalOrNone(settings);
}

// Whether a key wait must stop sleeping: a break to act on, a picture to
// show again, or a key pressed in the presentation.
bool WaitHasWork(Preview& preview, const Console& console) {
  if (BreakRequested(console.breakRequest)) return true;
  if (preview.presentation == nullptr) return false;
  if (preview.presentation->NeedsRedraw()) return true;
  if (!preview.presentationKeyTaken) {
    preview.presentationKeyTaken = preview.presentation->TakeKey(preview.presentationKey);
  }
  return preview.presentationKeyTaken;
}

}  // namespace

void SetPreviewMode(Preview& preview, Console& console) {
  std::memset(preview.frame.pixels, 0, sizeof preview.frame.pixels);
  preview.presentation = ChoosePresentation(preview.settings, console);
  if (preview.presentation != nullptr) {
    preview.presentation->Open(Palette8(BuildPalette()));
    preview.lastShownNs = NowNs();
  }
}

void RestoreTextMode(Preview& preview) {
  if (preview.presentation != nullptr) {
    preview.presentation->Close();
    preview.presentation.reset();
  }
  GiveBackKeyboard();
}

void WaitForKey(Preview& preview, Console& console) {
  const auto hasWork = [&] { return WaitHasWork(preview, console); };
  for (;;) {
    ActOnPendingBreak(console);
    if (preview.presentation != nullptr && preview.presentation->NeedsRedraw()) Show(preview);
    uint8_t character = 0;
    KeyRead read;
    if (hasWork() && preview.presentationKeyTaken) {
      preview.presentationKeyTaken = false;
      character = preview.presentationKey;
      read = KeyRead::kCharacter;
    } else {
      read = ReadKeyCharacter(
          hasWork, character,
          preview.presentation != nullptr ? preview.presentation->KeyPollMs() : -1);
    }
    if (read == KeyRead::kStopped) continue;
    if (read == KeyRead::kCharacter && character == kBreakCharacter) {
      RequestBreak(console.breakRequest);
    }
    ActOnPendingBreak(console);
    return;
  }
}

bool PreviewShown(const Preview& preview) {
  return preview.presentation != nullptr;
}

void PresentPreview(Preview& preview) {
  if (preview.presentation != nullptr) Show(preview);
}

void NoticeBreakIfMarked(Preview& preview, Console& console) {
  // A first Ctrl-C is taken at the final key wait; say so at once, since
  // the tree may take long to complete.
  if (!BreakRequested(console.breakRequest) || preview.breakNoticed) return;
  preview.breakNoticed = true;
  if (preview.presentation == nullptr || !preview.presentation->ShowNotice(kBreakNotice)) {
    NoticeLine(console, kBreakNotice);
  }
}

void PresentLiveIfDue(Preview& preview, Console& console) {
  NoticeBreakIfMarked(preview, console);
  if (preview.presentation == nullptr) return;
  if (NowNs() - preview.lastShownNs >= kLiveIntervalNs || preview.presentation->NeedsRedraw()) {
    Show(preview);
  }
}

void WriteSnapshotIfAsked(const Preview& preview) {
  const std::string& path = preview.settings.snapshot;
  if (path.empty()) return;
  const Palette palette8 = Palette8(BuildPalette());
  if (auto fault =
          WriteIndexedPng(path, preview.frame.pixels, kScreenWidth, kScreenHeight, palette8)) {
    RuntimeError(RuntimeErrorCodeFor(fault->operation, fault->error), place::kSnapshot,
                 FaultCause{path.c_str(), fault->error});
  }
}

}  // namespace sylvaxis
