// The window module's entry: runInWindow under a plain name for the program to look up.
#include "window/entry.h"

extern "C" int skyward_run_in_window(const skyward::WindowOptions& options,
                                     const skyward::Font& font,
                                     const std::function<int(skyward::Platform&)>& program) {
  return skyward::runInWindow(options, font, program);
}
