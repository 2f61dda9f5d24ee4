// The window: the live host's way in through SDL, a window scaled sharp, the keyboard, game
// controllers and the sound device.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "hosts/live/picture.h"
#include "platform/font.h"
#include "platform/platform.h"

namespace skyward {

// A choice the player made in the window: only what changed is given.
struct WindowChange {
  std::optional<bool> fullscreen;  // F11, Alt+Enter
  std::optional<int> volume;       // Page Up, Page Down
  std::optional<bool> muted;       // Ctrl+M
  // The window's size when not filling the display, at the end of the run, when it is no longer
  // the size the window opened at.
  std::optional<picture::Size> size;
};

struct WindowOptions {
  int scale = 3;  // window pixels per screen pixel across (the 640-wide text screen: half)
  bool scaleGiven = false;  // else three, or the largest picture that fits the desktop
  picture::Aspect aspect = picture::Aspect::kFourThree;
  bool fullscreen = false;
  // The window's size to open at (a remembered one), when no scale is given and it fits.
  std::optional<picture::Size> size;
  int volume = 100;          // percent
  bool muted = false;        // the sound device open, silent until Ctrl+M (unlike sound = false)
  bool pauseOnBlur = false;  // losing the focus pauses
  double speed = 1.0;        // machine speed: every cost divided by it
  // The time of day at the start (a replay's, or one asked for); else the machine's own.
  std::optional<TimeOfDay> start;
  bool sound = true;
  std::string record;  // when set: the keys typed, written as an input script
  // Called, instead of the message being shown, when the recording could not be written whole
  // (the message names recordName and the system's reason): the caller shows it and keeps no
  // partial file.
  std::function<void(const std::string& message)> recordFailed;
  std::string recordName;  // the recording's name in messages (else `record`)
  // Asked at every wait, at least every few tens of milliseconds, and at every advance of virtual
  // time: a reason (a signal came) ends the run as closing the window does, at the next whole
  // millisecond (Host::endedBy names it then).
  std::function<std::string()> stopAsked;
  // Told each choice the player makes in the window, as it is made (the size once, at the end).
  std::function<void(const WindowChange&)> changed;
};

// Opens the window and runs `program` on a platform hosted by it; returns the program's exit code.
// Without a display it says so in one line and returns 1; a missing sound device gives one line
// and the run goes on silently. The libraries' own messages are kept off the terminal.
int runInWindow(const WindowOptions& options, const Font& font,
                const std::function<int(Platform&)>& program);

}  // namespace skyward
