// The window back end as a module loaded only when a window is asked for, so that a headless run
// maps neither SDL nor the display and sound libraries it brings with it.
#pragma once

#include <functional>

#include "hosts/sdl/window.h"
#include "platform/font.h"
#include "platform/platform.h"
#include "window/entry.h"

namespace skyward {

// Loads the module (beside the program, else where it is installed) and runs the program in its
// window; when the module cannot be loaded, says why on stderr and returns 1.
int runInLoadedWindow(const WindowOptions& options, const Font& font,
                      const std::function<int(Platform&)>& program);

}  // namespace skyward
