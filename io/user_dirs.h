// The player's folders as the desktop names them in user-dirs.dirs, and where the window's
// screenshots go: read by the program itself, with no helper program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace skyward {

// The folder a user-dirs.dirs text names for KIND ("PICTURES"): the last line of the form
// XDG_<KIND>_DIR="$HOME/path" or XDG_<KIND>_DIR="/path" (spaces around the '=' allowed, a
// backslash takes the next character as it is), with $HOME replaced by HOME. Nothing when no such
// line is there, or when it names a path relative to $HOME and HOME is empty.
std::optional<std::string> userDir(std::string_view text, std::string_view kind,
                                   const std::string& home);

// Where user-dirs.dirs is: in $XDG_CONFIG_HOME when that is an absolute path, else in HOME's
// .config; nothing without either.
std::optional<std::string> userDirsFile(const char* configHome, const std::string& home);

// Where the window keeps its settings: $XDG_CONFIG_HOME/skyward/settings.ini when that is an
// absolute path, else HOME/.config/skyward/settings.ini; nothing without either.
std::optional<std::string> settingsFileIn(const char* configHome, const std::string& home);
// The same, from this process's environment (on Windows: Skyward\settings.ini in the user's
// roaming application data, %APPDATA%).
std::optional<std::string> settingsFile();

// The pictures folder among what is there: the one user-dirs.dirs names (its text, when the file
// could be read), when it is a folder; else HOME/Pictures when that is one; else the current
// folder, ".".
std::string choosePicturesFolder(const std::optional<std::string>& userDirsText,
                                 const std::string& home,
                                 const std::function<bool(const std::string&)>& isFolder);

// The same, from this process's environment and file system.
std::string picturesFolder();

}  // namespace skyward
