// The window module's one exported name and its signature, shared by the module and the program
// that loads it.
#pragma once

#include <functional>

#include "hosts/sdl/window.h"
#include "platform/font.h"
#include "platform/platform.h"

namespace skyward {

// The one name the module exports: runInWindow.
inline constexpr const char* kWindowEntry = "skyward_run_in_window";
using WindowEntry = int(const WindowOptions&, const Font&, const std::function<int(Platform&)>&);

}  // namespace skyward
