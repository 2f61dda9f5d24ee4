// A window that only shows pictures handed to it, scaled sharp at the monitor's shape: how a game
// played by an agent is watched.
#pragma once

#include <memory>
#include <string>

#include "platform/render.h"

namespace skyward {

class Viewer {
 public:
  // Opens the window (three times the screen, 4:3). Throws std::runtime_error without a display.
  explicit Viewer(const std::string& title);
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // Shows the picture and answers the window's events. False once the window has been closed by
  // its close button: nothing is shown from then on.
  bool show(const Image& image);
  bool open() const;

 private:
  struct Window;
  std::unique_ptr<Window> window_;
};

}  // namespace skyward
