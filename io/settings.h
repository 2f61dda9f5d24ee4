// The window's remembered choices: the player's own settings of the host (window size, full
// screen, volume, mute, picture shape, pause on losing the focus), kept in a small text file of
// "key = value" lines between runs. Nothing of a game is kept there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace skyward {

struct Settings {
  struct Size {
    int w = 0, h = 0;
    bool operator==(const Size&) const = default;
  };
  std::optional<Size> windowSize;  // nothing: the window's own choice of size
  bool fullscreen = false;
  int volume = 100;  // percent
  bool mute = false;
  std::string aspect = "4:3";  // or "square"
  bool pauseOnBlur = false;
  bool operator==(const Settings&) const = default;
};

// The largest window side a settings file may name.
inline constexpr int kMaxWindowSide = 16384;

// A settings text read: what it says, and what was wrong with it (empty when nothing was). A line
// that is not "key = value", names no known setting or gives a value out of range is left out,
// its setting keeping its default; the first such line is described ("line 3: volume: \"150\" is
// out of range (0 to 100)"), and how many others there were. Blank lines and lines starting with
// '#' or ';' are comments; a key given twice takes the last value; a byte-order mark at the start
// and a carriage return at a line's end are ignored. Unknown keys are dropped: the file as the
// window writes it again holds only what it knows.
struct ReadSettings {
  Settings settings;
  std::string problem;
};
ReadSettings parseSettings(std::string_view text);

// The text of a settings file, every setting written out, as parseSettings reads it back.
std::string formatSettings(const Settings& s);

// Where the settings file is: settingsFile() in io/user_dirs.h.

// Reads the settings file at path (UTF-8). A missing file gives the defaults and no problem; one
// that cannot be read, is no plain file, is too large or has faults gives what could be taken
// from it (the defaults at least) and `problem`, one line naming the file and what is wrong.
ReadSettings loadSettings(const std::string& path);

// Writes the settings to path whole or not at all (a temporary file synced to the disk, then
// renamed into place), making its folder when missing. Throws OutputError naming the file.
void saveSettings(const std::string& path, const Settings& s);

}  // namespace skyward
