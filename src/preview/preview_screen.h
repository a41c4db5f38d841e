// The preview screen: 320 x 200 palette indexes, row-major, shown through the
// palette by whichever presentation the run uses (terminal, window or none),
// and the two key waits of a run.
#pragma once

#include <cstdint>

#include "platform/picture.h"

namespace sylvaxis {

// The one frame buffer of the run.
FrameBuffer& PreviewFrame();

// Shows the preview: every pixel 0, the palette in force.
void SetPreviewMode();

// True while a presentation shows the preview (a window or the terminal).
bool PreviewShown();

// Gives the user's screen back as it was before SetPreviewMode.
void RestoreTextMode();

// Returns after one key character has been read. A key pressed before the
// call counts. A break request ends the run here (exit code 255).
void WaitForKey();

// Brings the presentation up to date with the frame buffer now; called when
// growth has ended, so the final picture is complete before the last wait.
void PresentPreview();

// Writes the frame buffer as an indexed PNG to the path in SYLVAXIS_SNAPSHOT,
// when that is set; a failure ends the run with the runtime error report.
void WriteSnapshotIfAsked();

// Names the file WriteSnapshotIfAsked writes; unset or empty means none.
inline constexpr const char* kSnapshotVariable = "SYLVAXIS_SNAPSHOT";

// Said once, while the tree grows, after a first Ctrl-C.
inline constexpr const char* kBreakNotice =
    "sylvaxis: Ctrl-C: the run ends once the tree is complete; a second Ctrl-C stops it now";

// Says kBreakNotice once a break is marked (on the console, or with the
// picture where the terminal shows it). Called every few segments while the
// tree grows, drawn or not.
void NoticeBreakIfMarked();

// Called by DrawSegmentViews every few segments while the tree grows: calls
// NoticeBreakIfMarked, and shows
// the picture so far when the presentation was last brought up to date more
// than a thirtieth of a second ago (or was resized). Does nothing without a
// presentation.
void PresentLiveIfDue();

}  // namespace sylvaxis
