// The snapshot of the preview, and the preview mode's cleared screen.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/presentation.h"
#include "preview/palette.h"
#include "preview/preview_screen.h"
#include "support/fault_support.h"
#include "support/indexed_png.h"
#include "support/test_support.h"

namespace sylvaxis {
namespace {

using testing::Exists;
using testing::ReadIndexedPng;
using testing::ScratchDirectory;

class Snapshot : public ::testing::Test {
 protected:
  ScratchDirectory scratch;
  // GoogleTest builds a new fixture for each test, so pixels and settings changed in one do not
  // reach the next.
  const std::unique_ptr<Preview> preview = std::make_unique<Preview>();
};

TEST_F(Snapshot, DecodesBackToTheFrameBufferAndPalette) {
  // Every index somewhere, and no two rows alike.
  for (int r = 0; r < kScreenHeight; ++r) {
    for (int c = 0; c < kScreenWidth; ++c) {
      // The cast keeps the sum modulo 256. As 7 is odd, 256 neighbouring columns run through all
      // 256 values, and a row is wider than that. Rows r and s would be alike only if 3 * (r - s)
      // were a multiple of 256, which needs rows 256 apart, more than the screen has. Row 0 starts
      // with 0 and row 1 with 3, so a shifted or repeated row shows up.
      preview->frame.pixels[r * kScreenWidth + c] = static_cast<uint8_t>(c * 7 + r * 3);
    }
  }
  preview->settings.snapshot = "picture.png";
  WriteSnapshotIfAsked(*preview);
  const auto picture = ReadIndexedPng("picture.png");
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, kScreenWidth);
  EXPECT_EQ(picture->height, kScreenHeight);
  const Palette wide = Palette8(BuildPalette());
  // With both ends given, std::equal also fails on palettes of different lengths.
  EXPECT_TRUE(
      std::equal(wide.begin(), wide.end(), picture->palette.begin(), picture->palette.end()));
  // The memcmp below takes its length from the decoded picture, so a wrong size has to stop the
  // test here.
  ASSERT_EQ(picture->pixels.size(), sizeof preview->frame.pixels);
  EXPECT_EQ(std::memcmp(picture->pixels.data(), preview->frame.pixels, picture->pixels.size()), 0);
}

TEST_F(Snapshot, NothingWrittenUnlessAsked) {
  // This call runs with the setting a new Preview holds, the next with one assigned here; a single
  // look at the folder covers both.
  WriteSnapshotIfAsked(*preview);
  preview->settings.snapshot = "";
  WriteSnapshotIfAsked(*preview);
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

// A snapshot that cannot be written is a file fault like any other.
TEST_F(Snapshot, FailureEndsTheRunWithTheFileFaultsCode) {
  std::filesystem::create_directory("taken");
  struct Case {
    const char* path;
    int code;
  };
  const Case cases[] = {
      {"missing/picture.png", 3},  // path not found
      {"taken", 5},                // access denied: a directory stands there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    preview->settings.snapshot = c.path;
    // The fault comes back as a code to compare, so the loop goes on to the next path after it.
    EXPECT_EQ(testing::FaultCodeOf([&] { WriteSnapshotIfAsked(*preview); }), c.code);
  }
}

TEST(PreviewMode, ClearsEveryPixel) {
  const auto preview = std::make_unique<Preview>();
  Console console;
  preview->settings.choice = "none";
  // The fill is not 0, so the zeros found below must come from SetPreviewMode.
  std::memset(preview->frame.pixels, 0x5A, sizeof preview->frame.pixels);
  SetPreviewMode(*preview, console);
  for (uint8_t p : preview->frame.pixels) ASSERT_EQ(p, 0);
  RestoreTextMode(*preview);
}

}  // namespace
}  // namespace sylvaxis
