#include "platform/terminal_query.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace sylvaxis {
namespace {

TEST(AttributesReply, FoundAmongKeys) {
  struct Case {
    const char* input;
    bool found, sixel;
    size_t start, length;
  };
  const Case cases[] = {
      {"\x1b[?62;4;22c", true, true, 0, 11},        // sixel among others
      {"\x1b[?4c", true, true, 0, 5},               // sixel alone
      {"\x1b[?1;2c", true, false, 0, 7},            // a VT100 with options
      {"\x1b[?64;44;14c", true, false, 0, 12},      // 44 and 14 are not 4
      {"ab\x1b[?62;4c\r", true, true, 2, 8},        // keys typed around it
      {"\x1b[A\x1b[?62;4c", true, true, 3, 8},      // a cursor key before it
      {"\x1b[?62;4", false, false, 0, 0},           // not complete yet
      {"\x1b[A\x1b[B", false, false, 0, 0},         // keys only
      {"\x1b[?6x2;4c\x1b[?1c", true, false, 9, 5},  // a broken one, then one
      {"", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
    const AttributesReply reply = FindAttributesReply(c.input);
    EXPECT_EQ(reply.found, c.found);
    EXPECT_EQ(reply.sixel, c.sixel);
    if (c.found) {
      EXPECT_EQ(reply.start, c.start);
      EXPECT_EQ(reply.length, c.length);
    }
  }
}

// A terminal of our own: the program's side read without line editing, as
// the keyboard leaves it; the test plays the terminal on the other side.
class FakeTerminal : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&terminal_, &program_, nullptr, nullptr, nullptr), 0);
    struct termios raw;
    tcgetattr(program_, &raw);
    cfmakeraw(&raw);
    tcsetattr(program_, TCSANOW, &raw);
  }
  void TearDown() override {
    close(terminal_);
    close(program_);
  }

  // What the program wrote, read on the terminal's side within a second.
  std::string Question() {
    std::string got;
    char bytes[64];
    struct pollfd ready = {terminal_, POLLIN, 0};
    while (got.size() < 3 && poll(&ready, 1, 1000) == 1) {
      const ssize_t n = read(terminal_, bytes, sizeof bytes);
      if (n <= 0) break;
      got.append(bytes, static_cast<size_t>(n));
    }
    return got;
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(write(terminal_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int terminal_ = -1, program_ = -1;
};

TEST_F(FakeTerminal, SixelTerminalAnswersAndKeysAreKept) {
  // Keys typed before the answer, between its two halves and after it: all
  // of them are the user's, in order.
  std::thread terminal([&] {
    EXPECT_EQ(Question(), kAttributesQuestion);
    Type("q\x1b[A");
    Type("\x1b[?62;");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Type("4;22cj");
  });
  std::string typed;
  const bool sixel = AskTerminalForSixel(program_, program_, 2000, typed);
  terminal.join();
  EXPECT_TRUE(sixel);
  EXPECT_EQ(typed, "q\x1b[Aj");
}

TEST_F(FakeTerminal, CellTerminalAnswers) {
  std::thread terminal([&] {
    Question();
    Type("\x1b[?1;2c");
  });
  std::string typed;
  EXPECT_FALSE(AskTerminalForSixel(program_, program_, 2000, typed));
  terminal.join();
  EXPECT_EQ(typed, "");
}

TEST_F(FakeTerminal, SilentTerminalIsGivenUpOnQuickly) {
  Type("x");
  const auto start = std::chrono::steady_clock::now();
  std::string typed;
  EXPECT_FALSE(AskTerminalForSixel(program_, program_, kAttributesWaitMs, typed));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(typed, "x");
  // Not a timing test of the machine: only that the wait is bounded at all.
  EXPECT_LT(waited, std::chrono::seconds(10));
}

}  // namespace
}  // namespace sylvaxis
