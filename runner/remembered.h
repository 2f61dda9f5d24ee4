// The window's remembered settings in a run: read at the start, the command line's options over
// them for this run only, and each choice the player makes in the window written back.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "hosts/sdl/window.h"
#include "io/settings.h"
#include "runner/options.h"

namespace skyward {

class Remembered {
 public:
  // Reads the settings file (none with --no-settings, or without a place for it); a damaged one
  // is told to `complain` in one line, and its faults are left at the defaults.
  Remembered(const Options& o, std::function<void(const std::string&)> complain);
  // A file to use: `path` (empty: none), for the tests.
  Remembered(std::string path, std::function<void(const std::string&)> complain);

  const Settings& settings() const { return settings_; }
  const std::string& path() const { return path_; }

  // The window's options for the run: the settings, where the command line gives no option.
  void applyTo(const Options& o, WindowOptions& w) const;

  // The player's choice taken in; the file is written when the settings changed. A file that
  // cannot be written is told once a run, and the game goes on.
  void take(const WindowChange& change);

 private:
  std::string path_;
  Settings settings_;
  std::function<void(const std::string&)> complain_;
  bool saveFailed_ = false;
};

}  // namespace skyward
