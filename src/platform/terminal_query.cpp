/*
 * Asks the terminal for its attributes and separates the answer from keys typed meanwhile.
 * AskTerminalForSixel gathers input and searches all of it again after each read, so an answer
 * split over several reads is found once its final "c" arrives. The bytes around it are handed
 * back in order.
 */
#include "platform/terminal_query.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "ending/write_whole.h"

namespace sylvaxis {

namespace {

long NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1'000'000L;
}

bool WriteAll(int fd, std::string_view text) {
  return WriteWhole(fd, text.data(), text.size()) == 0;
}

}  // namespace

AttributesReply FindAttributesReply(std::string_view input) {
  AttributesReply reply;
  for (size_t at = input.find("\x1b[?"); at != std::string_view::npos;
       at = input.find("\x1b[?", at + 1)) {
    size_t end = at + 3;
    bool sixel = false;
    int value = -1;  // the parameter being read; -1 before its first digit
    while (end < input.size()) {
      const char c = input[end];
      if (c >= '0' && c <= '9') {
        value = (value < 0 ? 0 : value) * 10 + (c - '0');
        // The cap keeps a long run of digits from overflowing the int.
        if (value > 100000) value = 100000;
      } else if (c == ';' || c == 'c') {
        // Parameters are compared whole: "62;4" lists sixel, "64" does not.
        if (value == 4) sixel = true;
        value = -1;
        if (c == 'c') break;
      } else {
        break;
      }
      ++end;
    }
    // Input that ends before the "c" counts as not found, so the caller reads on.
    if (end < input.size() && input[end] == 'c') {
      reply.found = true;
      reply.sixel = sixel;
      reply.start = at;
      reply.length = end + 1 - at;
      return reply;
    }
  }
  return reply;
}

bool AskTerminalForSixel(int inFd, int outFd, int waitMs, std::string& typed) {
  typed.clear();
  if (!WriteAll(outFd, kAttributesQuestion)) return false;
  const long deadline = NowMs() + waitMs;
  std::string input;
  for (;;) {
    const AttributesReply reply = FindAttributesReply(input);
    if (reply.found) {
      typed = input.substr(0, reply.start) + input.substr(reply.start + reply.length);
      return reply.sixel;
    }
    // Taken from a fixed deadline, so steady typing or interrupted polls do not lengthen the wait.
    const long left = deadline - NowMs();
    if (left <= 0) break;
    struct pollfd ready = {inFd, POLLIN, 0};
    const int n = poll(&ready, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !(ready.revents & POLLIN)) break;
    char bytes[256];
    const ssize_t got = read(inFd, bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    input.append(bytes, static_cast<size_t>(got));
  }
  typed = input;  // no answer: all of it was typed
  return false;
}

}  // namespace sylvaxis
