// The preview on the terminal itself: the alternate screen, the picture
// scaled into the terminal's current size, drawn again whenever the terminal
// is resized. A terminal that says it draws sixels gets every pixel of the
// picture as a sixel image; any other gets character cells.
#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ending/exit_guard.h"
#include "ending/write_whole.h"
#include "platform/keyboard.h"
#include "platform/presentation.h"
#include "platform/sixel.h"
#include "platform/terminal_picture.h"
#include "platform/terminal_query.h"
#include "platform/terminal_signals.h"

namespace sylvaxis {

namespace {

// Alternate screen (the user's screen is kept aside), cursor hidden, no wrap
// at the right margin.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[?7l";
// Colours reset, wrap and cursor back, the user's screen back.
constexpr char kLeave[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr char kClearScreen[] = "\x1b[2J";

constexpr int kFallbackColumns = 80;
constexpr int kFallbackRows = 24;

// What the signal-time restore needs, kept where a handler can reach it.
// Only one terminal presentation is open at a time.
std::atomic<int> openFd{-1};
volatile std::sig_atomic_t resized = 0;

extern "C" void OnResize(int) {
  resized = 1;
}

// Safe in a signal handler and more than once.
void LeaveScreen() {
  const int fd = openFd.exchange(-1);
  if (fd < 0) return;
  (void)WriteWhole(fd, kLeave, sizeof kLeave - 1);
}

ColourDepth DepthOf(const DisplayProbes& probes) {
  const std::string& colourTerm = probes.colourTerm;
  return colourTerm.find("truecolor") != std::string::npos ||
                 colourTerm.find("24bit") != std::string::npos
             ? ColourDepth::kTrueColour
             : ColourDepth::kTable256;
}

// Half blocks need a UTF-8 terminal; the locale says whether it is one.
bool Utf8Of(const DisplayProbes& probes) {
  std::string lower = probes.locale;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// The largest whole scale up to this that a sixel picture is drawn at.
constexpr int kMaxSixelScale = 3;

// Whether the terminal on `fd` can be asked what it draws: the keys come
// from the same terminal, read as they are typed, so its answer can be read
// and the keys typed meanwhile kept.
bool CanAskTerminal(int fd) {
  struct stat in, out;
  struct termios settings;
  return isatty(STDIN_FILENO) == 1 && fstat(STDIN_FILENO, &in) == 0 && fstat(fd, &out) == 0 &&
         in.st_rdev == out.st_rdev && tcgetattr(STDIN_FILENO, &settings) == 0 &&
         !(settings.c_lflag & ICANON);
}

bool TerminalDrawsSixels(int fd) {
  if (!CanAskTerminal(fd)) return false;
  std::string typed;
  const bool sixel = AskTerminalForSixel(STDIN_FILENO, fd, kAttributesWaitMs, typed);
  ReturnTypedBytes(reinterpret_cast<const uint8_t*>(typed.data()), typed.size());
  return sixel;
}

class TerminalPresentation final : public Presentation {
 public:
  TerminalPresentation(int fd, const DisplayProbes& probes) : fd_(fd), probes_(probes) {}
  ~TerminalPresentation() override { Close(); }

  void Open(const Palette& palette8) override {
    palette8_ = palette8;
    sixel_ = TerminalDrawsSixels(fd_);
    colours_ = ColoursFor(palette8_, DepthOf(probes_));
    halfBlocks_ = Utf8Of(probes_);
    struct sigaction action = {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // growth's own file writes carry on
    sigaction(SIGWINCH, &action, &previousResize_);
    openFd = fd_;
    RegisterExitRestore(LeaveScreen);
    GiveBackTerminalOnSignals();
    open_ = true;
    out_ = kEnter;
    Redraw(blank_);
  }

  void Show(const FrameBuffer& frame) override {
    if (!open_) return;
    if (resized) {
      Redraw(frame);
      return;
    }
    out_.clear();
    if (sixel_) {
      if (shown_.size() == sizeof frame.pixels &&
          std::memcmp(frame.pixels, shown_.data(), shown_.size()) == 0) {
        return;
      }
      AppendSixel(frame);
      Send();
      return;
    }
    AppendChangedCells(DotsOf(frame, layout_), shown_, layout_, colours_, out_);
    Send();
  }

  bool NeedsRedraw() const override { return resized != 0; }

  // Laid out again, as after a resize, with the last row kept for the line.
  bool ShowNotice(std::string_view line) override {
    if (!open_) return false;
    notice_ = line;
    resized = 1;
    return true;
  }

  void Close() override {
    if (!open_) return;
    open_ = false;
    LeaveScreen();
    UnregisterExitRestore(LeaveScreen);
    sigaction(SIGWINCH, &previousResize_, nullptr);
  }

 private:
  // Lays the picture out for the terminal's size now and draws every cell,
  // after whatever `out_` already holds.
  void Redraw(const FrameBuffer& frame) {
    resized = 0;
    struct winsize size = {};
    int columns = kFallbackColumns, rows = kFallbackRows;
    if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      columns = size.ws_col;
      rows = size.ws_row;
    }
    const int screenRows = rows;
    if (!notice_.empty() && rows > 1) --rows;
    layout_ = LayoutFor(columns, rows, halfBlocks_);
    // The whole screen black, as the preview screen is; then every cell of
    // the picture, so it is right even where clearing keeps another colour.
    out_ += colours_.background[0];
    out_ += kClearScreen;
    shown_.clear();
    AppendNotice(screenRows, columns);
    if (sixel_) {
      // The scale at which the picture fits the terminal's pixels with a
      // line to spare (a sixel image reaching the last line would scroll the
      // screen), centred; 1 where the terminal does not tell its pixels.
      const int cellWidth = size.ws_xpixel / columns, cellHeight = size.ws_ypixel / rows;
      sixelScale_ = 1;
      sixelLeft_ = sixelTop_ = 0;
      if (cellWidth > 0 && cellHeight > 0) {
        sixelScale_ = std::clamp(
            std::min(size.ws_xpixel / kScreenWidth, (size.ws_ypixel - cellHeight) / kScreenHeight),
            1, kMaxSixelScale);
        const int cellsAcross = (kScreenWidth * sixelScale_ + cellWidth - 1) / cellWidth;
        const int cellsDown = (kScreenHeight * sixelScale_ + cellHeight - 1) / cellHeight;
        sixelLeft_ = std::max(0, (columns - cellsAcross) / 2);
        sixelTop_ = std::max(0, (rows - 1 - cellsDown) / 2);
      }
      AppendSixel(frame);
      Send();
      return;
    }
    AppendChangedCells(DotsOf(frame, layout_), shown_, layout_, colours_, out_);
    Send();
  }

  // The notice on the last row, cut to the terminal's width (it is plain
  // text of the run's own).
  void AppendNotice(int row, int columns) {
    if (notice_.empty()) return;
    out_ += "\x1b[0m\x1b[" + std::to_string(row) + ";1H";
    out_.append(notice_, 0, static_cast<size_t>(columns));
    out_ += colours_.background[0];
  }

  // The whole picture as a sixel image at its place; remembers it as shown.
  void AppendSixel(const FrameBuffer& frame) {
    out_ += "\x1b[" + std::to_string(sixelTop_ + 1) + ';' + std::to_string(sixelLeft_ + 1) + 'H';
    AppendSixelPicture(frame, palette8_, sixelScale_, out_);
    shown_.assign(frame.pixels, frame.pixels + sizeof frame.pixels);
  }

  // Writes out_ whole. A terminal that no longer takes output ends the
  // showing, not the run: the preview is there to be looked at, and the
  // tree is still written.
  void Send() {
    if (!broken_ && WriteWhole(fd_, out_.data(), out_.size()) != 0) broken_ = true;
    out_.clear();
  }

  const int fd_;
  const DisplayProbes probes_;
  bool open_ = false;
  bool broken_ = false;
  bool halfBlocks_ = true;
  bool sixel_ = false;
  int sixelScale_ = 1, sixelLeft_ = 0, sixelTop_ = 0;
  Palette palette8_{};
  TerminalColours colours_;
  TerminalLayout layout_;
  std::vector<uint8_t> shown_;
  std::string out_;
  std::string notice_;
  struct sigaction previousResize_ = {};
  static inline const FrameBuffer blank_{};
};

}  // namespace

std::unique_ptr<Presentation> MakeTerminalPresentation(int fd, const DisplayProbes& probes) {
  return std::make_unique<TerminalPresentation>(fd, probes);
}

}  // namespace sylvaxis
