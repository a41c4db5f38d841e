#include "preview/views.h"

#include <cstdlib>

#include "numbers/extended.h"
#include "numbers/unpacked.h"
#include "preview/preview_screen.h"

namespace sylvaxis {

namespace {

// Brings a coordinate into first .. last: a value below first becomes first,
// one above last becomes last.
int16_t Clamp(int16_t value, int16_t first, int16_t last) {
  if (value < first) return first;
  if (value > last) return last;
  return value;
}

int16_t Abs16(int16_t value) {
  return static_cast<int16_t>(value < 0 ? -value : value);
}

// A view coordinate computed in 32-bit arithmetic reaches the line drawing as
// its low 16 bits read as a signed value; unsigned arithmetic gives the same
// low bits as the wrapping 32-bit sum without overflowing.
int16_t Low16(uint32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

uint32_t Across(int32_t scaled, uint32_t origin) {
  return static_cast<uint32_t>(scaled) + origin;
}
uint32_t Up(int32_t scaled, uint32_t origin) {
  return origin - static_cast<uint32_t>(scaled);
}

// P(v, s): the scene coordinate scaled to pixels, rounded to nearest, ties to
// even.
int32_t Scaled(Real48 v, Real48 scale) {
  return RoundToInt(LoadReal48(v) * LoadReal48(scale));
}

// RoundToInt of the product faults exactly when it rounds outside the 32-bit
// range: below -2^31 - 1/2 (a tie there rounds to the even -2^31, inside), or
// at 2^31 - 1/2 and above (a tie there rounds to the even 2^31, outside).
// Both bounds are exact extended values.
const Extended kHalf = raw::Divide(ExtendedFromInt(1), ExtendedFromInt(2));
const Extended kLowestScaled = raw::Subtract(ExtendedFromInt(INT32_MIN), kHalf);
const Extended kBeyondScaled = raw::Add(ExtendedFromInt(INT32_MAX), kHalf);

// By reference: a value passed by value is copied through the stack and read
// back as one wide load, which waits for the copy's narrower stores.
// A tree's coordinates and scales are far inside the range: their exponent
// fields alone show most products at most 2^30, with no product made.
[[gnu::always_inline]] inline void CheckScaled(const Real48& v, const Real48& scale) {
  if (ProductAtMostPowerOfTwo(BitsAt(v.value), BitsAt(scale.value), 30)) [[likely]]
    return;
  const Extended product = LoadReal48(v) * LoadReal48(scale);
  if (!(product >= kLowestScaled && product < kBeyondScaled)) [[unlikely]]
    RoundToIntFault();
}

// Live presentation is asked for only every so many segments, so the clock is
// read rarely; the presentation itself keeps to about 30 pictures a second.
constexpr int kSegmentsPerLiveCheck = 64;

}  // namespace

void DrawClampedLine(FrameBuffer& frame, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                     uint8_t colour) {
  const LineWindow& w = kLineWindow;
  // 1. Nothing to draw when both ends lie beyond the same edge.
  if (y1 < w.top && y2 < w.top) return;
  if (y1 >= w.bottom && y2 >= w.bottom) return;
  if (x1 < w.left && x2 < w.left) return;
  if (x1 >= w.right && x2 >= w.right) return;

  // 2. Each coordinate on its own onto the window: an end point off the
  // screen moves straight to the edge, not along the line.
  const int16_t lastColumn = static_cast<int16_t>(w.right - 1);
  const int16_t lastRow = static_cast<int16_t>(w.bottom - 1);
  x1 = Clamp(x1, w.left, lastColumn);
  x2 = Clamp(x2, w.left, lastColumn);
  y1 = Clamp(y1, w.top, lastRow);
  y2 = Clamp(y2, w.top, lastRow);

  // 3. Integer stepping along the major axis; the pixel is kept as its
  // address and moved by +-1 (a column) and +-320 (a row). Every pixel now
  // lies on the screen, so no pixel is tested.
  const int16_t dx = Abs16(static_cast<int16_t>(x2 - x1));
  const int16_t dy = Abs16(static_cast<int16_t>(y2 - y1));
  const int16_t columnStep = x2 > x1 ? 1 : -1;
  const int16_t rowStep = y2 > y1 ? kScreenWidth : -kScreenWidth;
  int16_t major, minor, majorStep, minorStep;
  if (dx >= dy) {
    major = dx;
    minor = dy;
    majorStep = columnStep;
    minorStep = rowStep;
  } else {
    major = dy;
    minor = dx;
    majorStep = rowStep;
    minorStep = columnStep;
  }
  int16_t d = static_cast<int16_t>(2 * minor - major);
  const int16_t straight = static_cast<int16_t>(2 * minor);
  const int16_t diagonal = static_cast<int16_t>(2 * (minor - major));
  uint8_t* pixels = frame.pixels;
  // 16-bit address arithmetic: the move after the last pixel may leave the
  // screen, and wraps harmlessly since nothing is stored there.
  uint16_t at = static_cast<uint16_t>(y1 * kScreenWidth + x1);
  for (int16_t n = 0; n <= major; ++n) {
    pixels[at] = colour;
    at = static_cast<uint16_t>(at + majorStep);
    if (d >= 0) {
      at = static_cast<uint16_t>(at + minorStep);
      d = static_cast<int16_t>(d + diagonal);
    } else {
      d = static_cast<int16_t>(d + straight);
    }
  }
}

void DrawSegmentViews(Preview& preview, Console& console, const TreeParameters& params, Real48 x,
                      Real48 y, Real48 z, Real48 ex, Real48 ey, Real48 ez, uint8_t colour) {
  FrameBuffer& frame = preview.frame;
  const Real48 sx = params.viewScaleX;
  const Real48 sy = params.viewScaleY;
  // Each of the six products is used by two views; computing it once gives
  // the same value and the same fault as computing it twice.
  const int32_t px = Scaled(x, sx), py = Scaled(y, sy), pz = Scaled(z, sx);
  const int32_t pex = Scaled(ex, sx), pey = Scaled(ey, sy), pez = Scaled(ez, sx);
  // Front: x across from column 80, y up from row 199.
  DrawClampedLine(frame, Low16(Across(px, 80)), Low16(Up(py, 199)), Low16(Across(pex, 80)),
                  Low16(Up(pey, 199)), colour);
  // Side: z across from column 240, y up from row 199.
  DrawClampedLine(frame, Low16(Across(pz, 240)), Low16(Up(py, 199)), Low16(Across(pez, 240)),
                  Low16(Up(pey, 199)), colour);
  // Top: x across from column 80, z up from row 63, on the across scale.
  DrawClampedLine(frame, Low16(Across(px, 80)), Low16(Up(pz, 63)), Low16(Across(pex, 80)),
                  Low16(Up(pez, 63)), colour);
  if (++preview.segmentsSinceLiveCheck >= kSegmentsPerLiveCheck) {
    preview.segmentsSinceLiveCheck = 0;
    PresentLiveIfDue(preview, console);
  }
}

void CheckSegmentViews(const TreeParameters& params, const Real48& x, const Real48& y,
                       const Real48& z, const Real48& ex, const Real48& ey, const Real48& ez) {
  const Real48& sx = params.viewScaleX;
  const Real48& sy = params.viewScaleY;
  CheckScaled(x, sx);
  CheckScaled(y, sy);
  CheckScaled(z, sx);
  CheckScaled(ex, sx);
  CheckScaled(ey, sy);
  CheckScaled(ez, sx);
}

void CountUndrawnSegment(Preview& preview, Console& console) {
  if (++preview.segmentsSinceLiveCheck >= kSegmentsPerLiveCheck) {
    preview.segmentsSinceLiveCheck = 0;
    NoticeBreakIfMarked(preview, console);
  }
}

bool PreviewIsDrawn(const Preview& preview) {
  return PreviewShown(preview) || !preview.settings.snapshot.empty() || preview.settings.keepFrame;
}

}  // namespace sylvaxis
