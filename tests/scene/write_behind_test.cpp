#include "scene/write_behind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/test_support.h"

namespace sylvaxis {
namespace {

// The thread beside is the process's, shared by every run in it: an echo
// copies what its writer tells, and a second echo while one goes on is
// refused (its run then copies itself) instead of taking the first one's
// place.
TEST(WriteBehind, AnEchoCopiesWhatItIsToldAndASecondWaitsForItsEnd) {
  testing::HangWatchdog watchdog{"the echo beside"};
  testing::ScratchDirectory scratch;
  std::string bytes;
  for (int i = 0; bytes.size() < (3u << 20); ++i) bytes += std::to_string(i) + ",";
  testing::WriteFile("from", bytes);
  const int from = open("from", O_RDONLY | O_CLOEXEC);
  const int to = open("to", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  const int other = open("other", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_TRUE(from >= 0 && to >= 0 && other >= 0);
  ASSERT_EQ(pwrite(to, "head", 4, 0), 4);
  StartWritebackBeside(true);

  ASSERT_TRUE(StartEchoBeside(from, to, 4));
  EXPECT_FALSE(StartEchoBeside(from, other, 0));
  const long long size = static_cast<long long>(bytes.size());
  for (long long told = 1 << 20; told < size; told += 1 << 20) EchoBesideUpTo(told);
  EchoBesideUpTo(size);
  int error = -1;
  EXPECT_EQ(FinishEchoBeside(error), size);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(testing::ReadFile("to"), "head" + bytes);

  ASSERT_TRUE(StartEchoBeside(from, other, 0));
  EchoBesideUpTo(10);
  EXPECT_EQ(FinishEchoBeside(error), 10);
  EXPECT_EQ(testing::ReadFile("other"), bytes.substr(0, 10));

  StartWritebackBeside(false);
  close(from);
  close(to);
  close(other);
}

}  // namespace
}  // namespace sylvaxis
