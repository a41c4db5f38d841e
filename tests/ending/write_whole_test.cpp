#include "ending/write_whole.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace sylvaxis {
namespace {

TEST(WriteWhole, EndsWithTheSystemsReason) {
  const std::string bytes(1000, 'x');
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  size_t written = 99;
  EXPECT_EQ(WriteWhole(full, bytes.data(), bytes.size(), &written), ENOSPC);
  EXPECT_EQ(written, 0u);
  close(full);

  // A pipe whose reader has gone: the run ignores SIGPIPE, and so does this.
  const auto previous = signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  EXPECT_EQ(WriteWhole(ends[1], bytes.data(), bytes.size()), EPIPE);
  close(ends[1]);
  signal(SIGPIPE, previous);

  EXPECT_EQ(WriteWhole(-1, bytes.data(), bytes.size()), EBADF);
}

// A descriptor that would block is waited on, not given up: every byte of a
// write far larger than the pipe's buffer arrives, in order.
TEST(WriteWhole, WaitsOnADescriptorThatWouldBlock) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  std::string bytes(1 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) received.append(buffer, n);
  });
  size_t written = 0;
  EXPECT_EQ(WriteWhole(ends[1], bytes.data(), bytes.size(), &written), 0);
  EXPECT_EQ(written, bytes.size());
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_TRUE(received == bytes) << received.size() << " bytes arrived";
}

}  // namespace
}  // namespace sylvaxis
