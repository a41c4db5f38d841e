#include "platform/keyboard.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "ending/exit_guard.h"
#include "platform/terminal_signals.h"

namespace sylvaxis {

namespace {

constexpr uint8_t kEscape = 27;

// The bytes after Escape of one escape sequence arrive together; a pause
// this long (milliseconds) means the Escape key itself was pressed.
constexpr int kSequencePauseMs = 50;
// The longest escape sequence read as one key; longer ones are cut there.
constexpr int kMaxSequence = 16;

// The terminal's settings before the keyboard took it.
struct termios savedSettings;
std::atomic<bool> keyboardTaken{false};
bool inputChecked = false;
bool inputIsTerminal = false;

// Characters already read from the input but not yet handed out: the second
// character of an extended key, or the byte that followed a lone Escape.
uint8_t held[2];
int heldCount = 0;

void Hold(uint8_t character) {
  if (heldCount < 2) held[heldCount++] = character;
}

// Input bytes given back by ReturnTypedBytes, read before the input itself.
std::string typedAhead;
size_t typedAheadRead = 0;

bool TakeTypedAhead(uint8_t& byte) {
  if (typedAheadRead >= typedAhead.size()) return false;
  byte = static_cast<uint8_t>(typedAhead[typedAheadRead++]);
  if (typedAheadRead == typedAhead.size()) {
    typedAhead.clear();
    typedAheadRead = 0;
  }
  return true;
}

// Safe in a signal handler and more than once.
void RestoreKeyboard() {
  if (keyboardTaken.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
}

}  // namespace

void TakeKeyboard() {
  if (inputChecked) return;
  inputChecked = true;
  inputIsTerminal = isatty(STDIN_FILENO) == 1;
  if (!inputIsTerminal || tcgetattr(STDIN_FILENO, &savedSettings) != 0) return;
  struct termios raw = savedSettings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  // TCSANOW, not TCSAFLUSH: keys typed before the wait still count.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  keyboardTaken = true;
  RegisterExitRestore(RestoreKeyboard);
  GiveBackTerminalOnSignals();
}

namespace {

// Reads one byte that is already on its way: waits at most `pauseMs`.
bool ReadFollowing(uint8_t& byte, int pauseMs) {
  if (TakeTypedAhead(byte)) return true;
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, pauseMs) != 1 || !(input.revents & POLLIN)) return false;
  return read(STDIN_FILENO, &byte, 1) == 1;
}

// After an Escape from the terminal: an escape sequence (ESC [ ... final, or
// ESC O x) is one extended key and reads as 0 with its final byte held as the
// key code; anything else leaves Escape an ordinary key. The terminal's
// answer to the question of what it draws (ESC [ ? ... c) is no key at all:
// over a slow link it can arrive long after the question was given up on,
// and is dropped wherever it comes. Returns false then.
bool AfterEscape(uint8_t& character) {
  uint8_t next;
  character = kEscape;
  if (!ReadFollowing(next, kSequencePauseMs)) return true;
  if (next == '[') {
    uint8_t byte = next;
    bool answer = false;
    for (int n = 0; n < kMaxSequence && ReadFollowing(byte, kSequencePauseMs); ++n) {
      if (n == 0 && byte == '?') answer = true;
      if (byte >= 0x40 && byte <= 0x7E) break;  // the final byte
    }
    if (answer && byte == 'c') return false;
    Hold(byte);
    character = 0;
    return true;
  }
  if (next == 'O') {
    uint8_t code = next;
    ReadFollowing(code, kSequencePauseMs);
    Hold(code);
    character = 0;
    return true;
  }
  Hold(next);
  return true;
}

// The bytes after the first of a UTF-8 character belong to the same key.
void SkipRestOfCharacter(uint8_t first) {
  int following = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
  uint8_t byte;
  while (following-- > 0 && ReadFollowing(byte, kSequencePauseMs)) {
  }
}

}  // namespace

KeyRead ReadKeyCharacter(const std::function<bool()>& stop, uint8_t& character, int wakeMs) {
  TakeKeyboard();
  if (heldCount > 0) {
    character = held[0];
    held[0] = held[1];
    --heldCount;
    return KeyRead::kCharacter;
  }
  sigset_t wakers, outside;
  sigemptyset(&wakers);
  sigaddset(&wakers, SIGINT);
  sigaddset(&wakers, SIGWINCH);
  struct timespec wake = {wakeMs / 1000, (wakeMs % 1000) * 1'000'000L};
  for (;;) {
    uint8_t byte;
    if (TakeTypedAhead(byte)) {  // only ever from the terminal
      if (byte == kEscape) {
        if (!AfterEscape(character)) continue;
      } else {
        SkipRestOfCharacter(byte);
        character = byte;
      }
      return KeyRead::kCharacter;
    }
    // With the waking signals held back, what `stop` looks at cannot change
    // between asking it and going to sleep; ppoll lets them in while asleep.
    sigprocmask(SIG_BLOCK, &wakers, &outside);
    if (stop && stop()) {
      sigprocmask(SIG_SETMASK, &outside, nullptr);
      return KeyRead::kStopped;
    }
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    const int ready = ppoll(&input, 1, wakeMs >= 0 ? &wake : nullptr, &outside);
    const int pollError = errno;
    sigprocmask(SIG_SETMASK, &outside, nullptr);
    if (ready < 0) {
      if (pollError == EINTR) continue;
      return KeyRead::kEndOfInput;
    }
    if (ready == 0) continue;  // woken to ask `stop` again
    if (input.revents & POLLNVAL) return KeyRead::kEndOfInput;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return KeyRead::kEndOfInput;
    if (!inputIsTerminal) {
      character = byte;
    } else if (byte == kEscape) {
      if (!AfterEscape(character)) continue;
    } else {
      SkipRestOfCharacter(byte);
      character = byte;
    }
    return KeyRead::kCharacter;
  }
}

void ReturnTypedBytes(const uint8_t* bytes, size_t count) {
  typedAhead.append(reinterpret_cast<const char*>(bytes), count);
}

void GiveBackKeyboard() {
  RestoreKeyboard();
  UnregisterExitRestore(RestoreKeyboard);
}

}  // namespace sylvaxis
