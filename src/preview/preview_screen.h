// The preview screen: 320 x 200 palette indexes, row-major, shown through the
// palette by whichever presentation the run uses (terminal, window or none),
// and the two key waits of a run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ending/console.h"
#include "platform/picture.h"
#include "platform/presentation.h"

namespace sylvaxis {

// How the run's owner wants the preview: the choice of presentation (what
// SYLVAXIS_PREVIEW says: auto, window, terminal or none; empty for auto),
// what the environment says of the display and the terminal (auto's window
// needs DISPLAY or WAYLAND_DISPLAY), the snapshot's path (SYLVAXIS_SNAPSHOT;
// empty for none), and whether the views are drawn into the frame buffer
// even when neither shown nor saved (a library's caller that takes the
// frame).
struct PreviewSettings {
  std::string choice;
  DisplayProbes probes;
  std::string snapshot;
  bool keepFrame = false;
};

// One run's preview: its frame buffer and the presentation that shows it.
struct Preview {
  PreviewSettings settings;
  FrameBuffer frame;
  std::unique_ptr<Presentation> presentation;  // none when the preview is not shown
  long lastShownNs = 0;
  // A key pressed in the presentation itself, taken while a wait asked.
  bool presentationKeyTaken = false;
  uint8_t presentationKey = 0;
  bool breakNoticed = false;
  // Counted at every segment by the main thread while the other threads of
  // the grower read what lies beside it: on a cache line of its own.
  alignas(64) int segmentsSinceLiveCheck = 0;
};

// Shows the preview: every pixel 0, the palette in force.
void SetPreviewMode(Preview& preview, Console& console);

// True while a presentation shows the preview (a window or the terminal).
bool PreviewShown(const Preview& preview);

// Gives the user's screen back as it was before SetPreviewMode.
void RestoreTextMode(Preview& preview);

// Returns after one key character has been read. A key pressed before the
// call counts. A break request raises the break here.
void WaitForKey(Preview& preview, Console& console);

// Brings the presentation up to date with the frame buffer now; called when
// growth has ended, so the final picture is complete before the last wait.
void PresentPreview(Preview& preview);

// Writes the frame buffer as an indexed PNG to the snapshot's path, when one
// is set; a failure raises the runtime error.
void WriteSnapshotIfAsked(const Preview& preview);

// Names the file WriteSnapshotIfAsked writes; unset or empty means none.
inline constexpr const char* kSnapshotVariable = "SYLVAXIS_SNAPSHOT";

// Said once, while the tree grows, after a first Ctrl-C.
inline constexpr const char* kBreakNotice =
    "sylvaxis: Ctrl-C: the run ends once the tree is complete; a second Ctrl-C stops it now";

// Says kBreakNotice once a break is marked (on the console, or with the
// picture where the terminal shows it). Called every few segments while the
// tree grows, drawn or not.
void NoticeBreakIfMarked(Preview& preview, Console& console);

// Called by DrawSegmentViews every few segments while the tree grows: calls
// NoticeBreakIfMarked, and shows
// the picture so far when the presentation was last brought up to date more
// than a thirtieth of a second ago (or was resized). Does nothing without a
// presentation.
void PresentLiveIfDue(Preview& preview, Console& console);

}  // namespace sylvaxis
