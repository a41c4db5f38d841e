// The preview in a window of its own: the 320 x 200 picture through the
// palette, every pixel a square of whole screen pixels, drawn straight into
// the window's own pixels (no scaling by anyone else, so nothing blurs).
//
// SDL is loaded and started only here, when the window is asked for, and
// never installs signal handlers of its own: Ctrl-C stays the break request.
// The library is opened then (dlopen), not linked: with its sound, display
// and codec libraries it is some fifty shared objects, which took every run
// about 8 ms to load before the tree began, window or not; and a machine
// without it runs with the other presentations.
#include "platform/presentation.h"

#ifdef SYLVAXIS_HAVE_WINDOW

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "ending/break_request.h"

namespace sylvaxis {

namespace {

// The SDL functions the window uses, from the library opened at the first
// window.
#define SYLVAXIS_SDL_CALLS(CALL) \
  CALL(Init)                     \
  CALL(Quit)                     \
  CALL(GetError)                 \
  CALL(SetHint)                  \
  CALL(GetDisplayUsableBounds)   \
  CALL(CreateWindow)             \
  CALL(DestroyWindow)            \
  CALL(ShowWindow)               \
  CALL(HideWindow)               \
  CALL(PollEvent)                \
  CALL(StopTextInput)            \
  CALL(GetWindowSurface)         \
  CALL(MapRGB)                   \
  CALL(FillRect)                 \
  CALL(LockSurface)              \
  CALL(UnlockSurface)            \
  CALL(UpdateWindowSurface)      \
  CALL(UpdateWindowSurfaceRects)

struct SdlCalls {
#define SYLVAXIS_SDL_POINTER(name) decltype(&SDL_##name) name = nullptr;
  SYLVAXIS_SDL_CALLS(SYLVAXIS_SDL_POINTER)
#undef SYLVAXIS_SDL_POINTER
};

SdlCalls sdl;

// Opens the library once and finds every function; false, with the reason,
// when it or one of them is missing.
bool LoadSdl(std::string& whyNot) {
  static std::string missing = [] {
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* error = dlerror();
      return std::string("the SDL2 library cannot be loaded: ") +
             (error != nullptr ? error : "libSDL2-2.0.so.0");
    }
    std::string absent;
#define SYLVAXIS_SDL_FIND(name)                                                  \
  sdl.name = reinterpret_cast<decltype(sdl.name)>(dlsym(library, "SDL_" #name)); \
  if (sdl.name == nullptr && absent.empty()) absent = "SDL_" #name;
    SYLVAXIS_SDL_CALLS(SYLVAXIS_SDL_FIND)
#undef SYLVAXIS_SDL_FIND
    return absent.empty() ? absent : "the SDL2 library has no " + absent;
  }();
  whyNot = missing;
  return missing.empty();
}

constexpr char kTitle[] = "Sylvaxis";
constexpr int kDefaultScale = 3;

// A key wait asks the window for keys this often (milliseconds); the window's
// events cannot wake the wait on their own.
constexpr int kKeyPollMs = 10;

// Key presses made in the window and not yet read; more are dropped, as a
// full keyboard buffer drops them.
constexpr size_t kMaxWaitingKeys = 32;

// The character a closed window reads as at the last wait.
constexpr uint8_t kCloseCharacter = 27;

// The largest whole factor up to the default at which the picture fits the
// usable part of the screen.
int ScaleForScreen() {
  SDL_Rect usable;
  if (sdl.GetDisplayUsableBounds(0, &usable) != 0) return kDefaultScale;
  const int fits = std::min(usable.w / kScreenWidth, usable.h / kScreenHeight);
  return std::clamp(fits, 1, kDefaultScale);
}

bool IsModifierAlone(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
    case SDLK_MODE:
      return true;
    default:
      return false;
  }
}

// The characters a key press reads as, as from the console: an ordinary key
// one, a cursor or function key two (0 and a key code). Returns how many.
int CharactersOfKey(const SDL_Keysym& key, uint8_t (&out)[2]) {
  if (IsModifierAlone(key.sym)) return 0;
  if (key.sym > 0 && key.sym < 128) {
    int c = key.sym;
    if ((key.mod & KMOD_CTRL) && c >= 'a' && c <= 'z')
      c = c - 'a' + 1;
    else if ((key.mod & KMOD_SHIFT) && c >= 'a' && c <= 'z')
      c = c - 'a' + 'A';
    out[0] = static_cast<uint8_t>(c);
    return 1;
  }
  out[0] = 0;
  out[1] = static_cast<uint8_t>(key.scancode & 0xFF);
  return 2;
}

// Holds back the signals whose handlers are ours while SDL starts, so that no
// thread SDL starts takes them from the program's own thread.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGWINCH, SIGTERM, SIGHUP}) sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &outside_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &outside_, nullptr); }

 private:
  sigset_t outside_;
};

class WindowPresentation final : public Presentation {
 public:
  WindowPresentation(SDL_Window* window, int scale, BreakRequest& breakRequest)
      : window_(window), scale_(scale), breakRequest_(breakRequest) {}
  ~WindowPresentation() override { Close(); }

  void Open(const Palette& palette8) override {
    palette8_ = palette8;
    sdl.ShowWindow(window_);
    shown_.assign(sizeof(FrameBuffer::pixels), 0);
    open_ = true;
    redraw_ = true;
    Draw(nullptr);
  }

  void Show(const FrameBuffer& frame) override {
    if (!open_) return;
    HandleEvents();
    Draw(&frame);
  }

  bool NeedsRedraw() const override { return open_ && redraw_; }

  void Close() override {
    if (window_ == nullptr) return;
    open_ = false;
    sdl.DestroyWindow(window_);
    window_ = nullptr;
    sdl.Quit();
  }

  bool TakeKey(uint8_t& character) override {
    if (!open_) return false;
    // The window is up for one key wait only, the last one of the run: from
    // the first question here on, closing it is a key press.
    atLastWait_ = true;
    HandleEvents();
    if (keys_.empty()) return false;
    character = keys_.front();
    keys_.erase(keys_.begin());
    return true;
  }

  int KeyPollMs() const override { return open_ ? kKeyPollMs : -1; }

 private:
  void AddKey(uint8_t character) {
    if (keys_.size() < kMaxWaitingKeys) keys_.push_back(character);
  }

  // One close of the window comes as two events (the window's, then SDL's
  // quit for its last window); it is one key press or one break request.
  void AskedToClose() {
    if (closeAsked_) return;
    closeAsked_ = true;
    if (atLastWait_) {
      AddKey(kCloseCharacter);
      return;
    }
    // Before the last wait it is the break request, acted on there; the
    // window goes at once, as asked.
    RequestBreak(breakRequest_);
    sdl.HideWindow(window_);
    hidden_ = true;
  }

  void HandleEvents() {
    SDL_Event event;
    while (sdl.PollEvent(&event) == 1) {
      switch (event.type) {
        case SDL_QUIT:
          AskedToClose();
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            AskedToClose();
          } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            redraw_ = true;
          } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            surface_ = nullptr;  // the old one is gone with the old size
            redraw_ = true;
          }
          break;
        case SDL_KEYDOWN: {
          if (event.key.repeat != 0) break;
          if ((event.key.keysym.mod & KMOD_CTRL) && event.key.keysym.sym == SDLK_c) {
            // As in the terminal: a second Ctrl-C while the first waits to
            // be acted on ends the run at once, so an endless tree can be
            // stopped from the window too.
            RequestBreakAgain(breakRequest_);
            break;
          }
          uint8_t characters[2];
          const int n = CharactersOfKey(event.key.keysym, characters);
          for (int i = 0; i < n; ++i) AddKey(characters[i]);
          break;
        }
        default:
          break;
      }
    }
  }

  // Brings the window's pixels up to `frame` (all black when null): only the
  // rows that changed since the last picture, or all of them after an
  // expose, and shows them.
  void Draw(const FrameBuffer* frame) {
    if (hidden_) return;
    if (surface_ == nullptr) {
      surface_ = sdl.GetWindowSurface(window_);
      if (surface_ == nullptr) return;  // shown again at the next expose
      for (int i = 0; i < kPaletteEntries; ++i) {
        colours_[i] = sdl.MapRGB(surface_->format, palette8_[3 * i], palette8_[3 * i + 1],
                                 palette8_[3 * i + 2]);
      }
      left_ = std::max(0, (surface_->w - kScreenWidth * scale_) / 2);
      top_ = std::max(0, (surface_->h - kScreenHeight * scale_) / 2);
      redraw_ = true;
    }
    const bool all = redraw_;
    if (all) {
      sdl.FillRect(surface_, nullptr, colours_[0]);
      if (frame == nullptr) std::fill(shown_.begin(), shown_.end(), 0);
    }
    const uint8_t* pixels = frame != nullptr ? frame->pixels : shown_.data();
    std::vector<SDL_Rect> bands;
    if (SDL_MUSTLOCK(surface_)) sdl.LockSurface(surface_);
    for (int row = 0; row < kScreenHeight; ++row) {
      uint8_t* was = shown_.data() + row * kScreenWidth;
      const uint8_t* now = pixels + row * kScreenWidth;
      if (!all && std::memcmp(was, now, kScreenWidth) == 0) continue;
      std::memcpy(was, now, kScreenWidth);
      DrawRow(row, now);
      const int y = top_ + row * scale_;
      if (!bands.empty() && bands.back().y + bands.back().h == y) {
        bands.back().h += scale_;
      } else {
        bands.push_back({left_, y, kScreenWidth * scale_, scale_});
      }
    }
    if (SDL_MUSTLOCK(surface_)) sdl.UnlockSurface(surface_);
    redraw_ = false;
    if (all) {
      sdl.UpdateWindowSurface(window_);
    } else if (!bands.empty()) {
      sdl.UpdateWindowSurfaceRects(window_, bands.data(), static_cast<int>(bands.size()));
    }
  }

  // One picture row as `scale_` rows of the window, clipped to its surface.
  void DrawRow(int row, const uint8_t* indexes) {
    if (surface_->format->BytesPerPixel != 4) {
      for (int column = 0; column < kScreenWidth; ++column) {
        SDL_Rect square = {left_ + column * scale_, top_ + row * scale_, scale_, scale_};
        sdl.FillRect(surface_, &square, colours_[indexes[column]]);
      }
      return;
    }
    const int width = std::min(kScreenWidth * scale_, surface_->w - left_);
    for (int k = 0; k < scale_; ++k) {
      const int y = top_ + row * scale_ + k;
      if (y >= surface_->h || width <= 0) return;
      auto* line =
          reinterpret_cast<Uint32*>(static_cast<uint8_t*>(surface_->pixels) + y * surface_->pitch) +
          left_;
      for (int x = 0; x < width; ++x) line[x] = colours_[indexes[x / scale_]];
    }
  }

  SDL_Window* window_;
  const int scale_;
  SDL_Surface* surface_ = nullptr;
  Palette palette8_{};
  std::array<Uint32, kPaletteEntries> colours_{};
  std::vector<uint8_t> shown_;  // the picture the window shows now
  std::vector<uint8_t> keys_;
  int left_ = 0, top_ = 0;
  bool open_ = false;
  bool redraw_ = false;
  bool hidden_ = false;
  bool atLastWait_ = false;
  bool closeAsked_ = false;
  BreakRequest& breakRequest_;
};

// Starts SDL's video on the display the environment names: Wayland's or X's,
// or the driver SDL_VIDEODRIVER asks for. Never one without a screen (SDL
// would fall back to drawing off screen), so a window is one the user sees.
bool StartVideo(std::string& whyNot, const DisplayProbes& probes) {
  if (!probes.videoDriver.empty()) {
    if (sdl.Init(SDL_INIT_VIDEO) == 0) return true;
    whyNot = "SDL_VIDEODRIVER=" + probes.videoDriver + ": " + sdl.GetError();
    return false;
  }
  whyNot = "neither DISPLAY nor WAYLAND_DISPLAY is set";
  for (auto [variable, driver, display] :
       {std::tuple{"WAYLAND_DISPLAY", "wayland", &probes.waylandDisplay},
        {"DISPLAY", "x11", &probes.display}}) {
    if (display->empty()) continue;
    sdl.SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (sdl.Init(SDL_INIT_VIDEO) == 0) return true;
    whyNot = std::string(variable) + "=" + *display + ": " + sdl.GetError();
    sdl.Quit();
  }
  return false;
}

}  // namespace

bool BuildHasWindow() {
  return true;
}

std::unique_ptr<Presentation> MakeWindowPresentation(std::string& whyNot,
                                                     BreakRequest& breakRequest,
                                                     const DisplayProbes& probes) {
  if (!LoadSdl(whyNot)) return nullptr;
  SignalsHeld held;
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The picture is drawn into the window's pixels here; SDL's own way of
  // handing them to the display through OpenGL would only load a GL driver.
  sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!StartVideo(whyNot, probes)) {
    sdl.Quit();
    return nullptr;
  }
  sdl.StopTextInput();
  const int scale = ScaleForScreen();
  SDL_Window* window =
      sdl.CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale,
                       kScreenHeight * scale, SDL_WINDOW_HIDDEN);
  if (window == nullptr) {
    whyNot = sdl.GetError();
    sdl.Quit();
    return nullptr;
  }
  return std::make_unique<WindowPresentation>(window, scale, breakRequest);
}

}  // namespace sylvaxis

#else  // a build without SDL2

namespace sylvaxis {

bool BuildHasWindow() {
  return false;
}

std::unique_ptr<Presentation> MakeWindowPresentation(std::string& whyNot,
                                                     BreakRequest& breakRequest,
                                                     const DisplayProbes& probes) {
  (void)breakRequest;
  (void)probes;
  whyNot = "this build has no window";
  return nullptr;
}

}  // namespace sylvaxis

#endif
