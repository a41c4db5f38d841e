/*
 * Fills the run's context from environment variables, where unset and empty read alike except for
 * the thread count.
 */
#include "program/run_settings.h"

#include <cstdlib>
#include <string_view>

#include "ending/durable_files.h"
#include "platform/cpus.h"
#include "platform/presentation.h"
#include "preview/preview_screen.h"

namespace sylvaxis {

namespace {

// The variable's text; empty when it is unset.
std::string_view Variable(const char* name) {
  const char* value = std::getenv(name);
  // A string_view must not be built from a null pointer.
  return value != nullptr ? value : "";
}

}  // namespace

void ReadRunSettings(RunContext& context) {
  // Takes the raw pointer, so null still tells unset from empty.
  context.threads = ThreadsAsked(std::getenv(kThreadsVariable));
  PreviewSettings& preview = context.preview.settings;
  preview.choice = Variable(kPreviewVariable);
  DisplayProbes& probes = preview.probes;
  probes.videoDriver = Variable("SDL_VIDEODRIVER");
  probes.waylandDisplay = Variable("WAYLAND_DISPLAY");
  probes.display = Variable("DISPLAY");
  probes.colourTerm = Variable("COLORTERM");
  // The first non-empty one wins, in POSIX order: with LC_ALL empty and LC_CTYPE unset, LANG
  // decides.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    probes.locale = Variable(name);
    if (!probes.locale.empty()) break;
  }
  preview.snapshot = Variable(kSnapshotVariable);
  // Compares the whole text, case included.
  context.parts.syncLeftToCaller = Variable(kSyncVariable) == kSyncByCaller;
}

}  // namespace sylvaxis
