// How the preview screen is shown. The frame buffer and the palette are the
// preview; a presentation only shows them somewhere (a terminal, a window),
// so nothing that draws knows how it is shown. With no presentation the
// preview lives in the frame buffer alone (and in a snapshot, when asked).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ending/break_request.h"
#include "platform/picture.h"

namespace sylvaxis {

// Chooses the presentation: "auto" (the default), "window", "terminal" or
// "none".
inline constexpr const char* kPreviewVariable = "SYLVAXIS_PREVIEW";

// What the environment says of the display and the terminal, as the
// program reads it (src/program): empty where a variable is unset.
struct DisplayProbes {
  std::string videoDriver;     // SDL_VIDEODRIVER: the window's driver, forced
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string display;         // DISPLAY
  std::string colourTerm;      // COLORTERM: "truecolor" or "24bit" for 24-bit colours
  std::string locale;          // the first of LC_ALL, LC_CTYPE and LANG that is set
};

class Presentation {
 public:
  virtual ~Presentation() = default;

  // Takes over the display and shows an all-black picture; `palette8` is the
  // palette with 8-bit components. From here until
  // Close, the user's display is given back by RestoreBeforeExit should the
  // run end early.
  virtual void Open(const Palette& palette8) = 0;

  // Shows the frame buffer as it is now.
  virtual void Show(const FrameBuffer& frame) = 0;

  // True when the display changed under the picture (the terminal was
  // resized), so it must be shown again. Cheap; safe to ask with signals held.
  virtual bool NeedsRedraw() const = 0;

  // Gives the display back as it was before Open.
  virtual void Close() = 0;

  // Key presses made in the presentation itself (a window): takes the next
  // character of one, when one waits. Asked at every key wait, besides the
  // keys of standard input.
  virtual bool TakeKey(uint8_t& character) {
    (void)character;
    return false;
  }

  // Shows a line of the run's own with the picture, where the presentation
  // holds the console's place (the terminal): at the bottom, the picture
  // laid out above it from the next showing on. False where it does not,
  // and the line goes to the console.
  virtual bool ShowNotice(std::string_view line) {
    (void)line;
    return false;
  }

  // How often (milliseconds) a key wait must ask TakeKey and NeedsRedraw
  // again because nothing else wakes it for them; -1 when never.
  virtual int KeyPollMs() const { return -1; }
};

// The terminal presentation on `fd` (standard error in a run).
std::unique_ptr<Presentation> MakeTerminalPresentation(int fd, const DisplayProbes& probes);

// True when this build has the window presentation.
bool BuildHasWindow();

// The window presentation, its window already made but not yet shown; none,
// with the reason in `whyNot`, when no window can be had. Ctrl-C and the
// window's close mark `breakRequest`.
std::unique_ptr<Presentation> MakeWindowPresentation(std::string& whyNot,
                                                     BreakRequest& breakRequest,
                                                     const DisplayProbes& probes);

}  // namespace sylvaxis
