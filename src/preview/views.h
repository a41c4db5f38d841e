// The three orthographic views of the growing tree, drawn with clamped lines.
#pragma once

#include <cstdint>

#include "numbers/real48.h"
#include "params/tree_parameters.h"
#include "preview/preview_screen.h"

namespace sylvaxis {

// The line window: left and top are the first column and row inside, right
// and bottom the first outside; the window is exactly the screen.
struct LineWindow {
  int16_t left, top, right, bottom;
};
inline constexpr LineWindow kLineWindow{0, 0, 320, 200};

// Draws from (x1, y1) to (x2, y2) into the frame buffer after clamping each
// coordinate into the window on its own; nothing when both ends lie beyond
// the same edge.
void DrawClampedLine(FrameBuffer& frame, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                     uint8_t colour);

// Draws the segment from (x, y, z) to (ex, ey, ez) in the front, side and top
// views, in that order. Called once per segment by the grower.
void DrawSegmentViews(Preview& preview, Console& console, const TreeParameters& params, Real48 x,
                      Real48 y, Real48 z, Real48 ex, Real48 ey, Real48 ez, uint8_t colour);

// Makes the six products DrawSegmentViews rounds, and ends the run as it
// would when one of them lies outside the 32-bit range, without drawing: for
// a run whose picture is neither shown nor saved. It touches nothing but its
// arguments, so any thread may check any segment.
void CheckSegmentViews(const TreeParameters& params, const Real48& x, const Real48& y,
                       const Real48& z, const Real48& ex, const Real48& ey, const Real48& ez);

// Counts a segment of such a run, and every few segments says that a break
// was asked for (NoticeBreakIfMarked), as DrawSegmentViews does for a drawn
// one. On the thread that owns the preview, once per segment in order.
void CountUndrawnSegment(Preview& preview, Console& console);

// Whether the run's picture is shown or saved, so that its segments must be
// drawn. Known once the preview mode is set.
bool PreviewIsDrawn(const Preview& preview);

}  // namespace sylvaxis
