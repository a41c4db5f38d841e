// Asking the terminal what it can draw: its primary device attributes
// (ESC [ c), which every terminal of the VT100 line answers with
// ESC [ ? Ps ; ... c, where a Ps of 4 means sixel graphics.
//
// The answer comes in with the keys, so whatever else arrives meanwhile is
// kept as typed keys, in order; and a terminal that does not answer is given
// up on after a short time.
#pragma once

#include <string>
#include <string_view>

namespace sylvaxis {

// The question.
inline constexpr char kAttributesQuestion[] = "\x1b[c";

// How long to wait for the answer (milliseconds).
inline constexpr int kAttributesWaitMs = 200;

struct AttributesReply {
  bool found = false;  // a whole answer is in the input
  bool sixel = false;  // and it lists sixel graphics
  size_t start = 0;    // where it lies in the input
  size_t length = 0;
};

// Finds the first whole answer in `input`.
AttributesReply FindAttributesReply(std::string_view input);

// Puts the question on `outFd` and reads the answer from `inFd` (the same
// terminal, already read without line editing), for at most `waitMs`.
// Returns whether the terminal draws sixels; `typed` gets every byte read
// that was not the answer.
bool AskTerminalForSixel(int inFd, int outFd, int waitMs, std::string& typed);

}  // namespace sylvaxis
