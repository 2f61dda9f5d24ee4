// On Windows the window back end is linked into the program: SDL is a part of it, and what it
// loads at a window's start are the system's own libraries.
#include "runner/window_loader.h"

namespace skyward {

int runInLoadedWindow(const WindowOptions& options, const Font& font,
                      const std::function<int(Platform&)>& program) {
  return runInWindow(options, font, program);
}

}  // namespace skyward
