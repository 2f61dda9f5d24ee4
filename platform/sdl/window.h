// The window back end: the screen scaled into a window, real keys, real time of day, sound from an
// audio thread, and virtual time kept in step with real time.
#pragma once

#include <functional>
#include <string>

#include "platform/font.h"
#include "platform/platform.h"

namespace skyward {

struct WindowOptions {
  int scale = 3;  // window pixels per screen pixel (the 640-wide text screen: half)
  bool fullscreen = false;
  double speed = 1.0;  // machine speed: every cost divided by it
  bool sound = true;
  std::string record;  // when set: the keys typed, written as an input script
};

// Opens the window and runs `program` on a platform hosted by it; returns the program's exit code.
// A missing audio device degrades quietly to silence after one warning.
int runInWindow(const WindowOptions& options, const Font& font,
                const std::function<int(Platform&)>& program);

}  // namespace skyward
