// Key presses for the two waits of a run, from standard input.
//
// When standard input is a terminal, it is read raw: every key arrives at
// once, without echo. Ctrl-C still raises SIGINT (the break request); Ctrl-Z
// and Ctrl-\ are ordinary keys, so the run can neither be stopped nor dumped
// with the terminal raw. The terminal is taken at start-up and given
// back by GiveBackKeyboard, or by RestoreBeforeExit if the run ends early.
// A cursor or function key (an escape sequence) is one extended key of two
// characters, 0 and a key code; a lone Escape is the ordinary character 27.
//
// When standard input is not a terminal, each byte is one key press, and at
// the end of the input every read returns at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace sylvaxis {

// The character the break key reads as.
inline constexpr uint8_t kBreakCharacter = 3;

enum class KeyRead {
  kCharacter,   // one character was read
  kEndOfInput,  // there will be no more key presses
  kStopped,     // `stop` said so; nothing was read
};

// Takes the terminal, when standard input is one: from here on keys are
// read raw and not echoed, so a key typed early neither shows in the
// console's lines nor is lost (it counts for the first wait). The first read
// does it, if nothing did earlier.
void TakeKeyboard();

// Waits for one key character and reads it into `character`. `stop` is asked
// before every sleep with SIGINT and SIGWINCH held back, so a signal that
// makes it true can never be slept through; when it is true the read returns
// kStopped at once. A character still waiting (the second of an extended
// key, or one typed before the call) is read without sleeping. With
// `wakeMs` not negative, `stop` is also asked again at least that often, for
// keys from a source that cannot wake the sleep (a window).
KeyRead ReadKeyCharacter(const std::function<bool()>& stop, uint8_t& character, int wakeMs = -1);

// Gives back bytes read from the terminal's input that were not its answer
// to a question put to it: they are read as keys, before anything later.
void ReturnTypedBytes(const uint8_t* bytes, size_t count);

// Gives the terminal's own settings back (echo, line editing), if the
// keyboard took it.
void GiveBackKeyboard();

}  // namespace sylvaxis
