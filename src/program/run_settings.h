// What a program reads from its environment, into the run's context: the
// core itself reads none of it.
//   SYLVAXIS_THREADS   the threads the tree grows on (platform/cpus.h)
//   SYLVAXIS_PREVIEW   the presentation (platform/presentation.h), with
//                      what the display and the terminal say of themselves:
//                      SDL_VIDEODRIVER, WAYLAND_DISPLAY, DISPLAY, COLORTERM,
//                      LC_ALL, LC_CTYPE, LANG
//   SYLVAXIS_SNAPSHOT  the finished preview's PNG (preview/preview_screen.h)
//   SYLVAXIS_SYNC      whether the scene's sync is left to the caller
//                      (ending/durable_files.h)
#pragma once

#include "growth/run_context.h"

namespace sylvaxis {

void ReadRunSettings(RunContext& context);

}  // namespace sylvaxis
