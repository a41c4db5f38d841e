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
  return value != nullptr ? value : "";
}

}  // namespace

void ReadRunSettings(RunContext& context) {
  context.threads = ThreadsAsked(std::getenv(kThreadsVariable));
  PreviewSettings& preview = context.preview.settings;
  preview.choice = Variable(kPreviewVariable);
  preview.displayPresent = !Variable("DISPLAY").empty() || !Variable("WAYLAND_DISPLAY").empty();
  preview.snapshot = Variable(kSnapshotVariable);
  context.parts.syncLeftToCaller = Variable(kSyncVariable) == kSyncByCaller;
  // The program's run is its process's only one: its ways out remove the
  // scene's temporary name.
  context.parts.scenePendingForExit = true;
}

}  // namespace sylvaxis
