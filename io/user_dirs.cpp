// Reading user-dirs.dirs and choosing the pictures folder.
#include "io/user_dirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace skyward {
namespace {

// user-dirs.dirs is a few lines; anything far larger is not one and is not read.
constexpr std::size_t kMaxUserDirsBytes = 1 << 16;

void skipBlanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// Consumes the prefix only on a match and leaves the view untouched otherwise, so lineDir can
// chain calls with && and also use a failed one to try another form.
bool take(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// One line's folder, when the line is XDG_<KIND>_DIR="...".
std::optional<std::string> lineDir(std::string_view line, std::string_view kind,
                                   const std::string& home) {
  skipBlanks(line);
  // The name must be unbroken and come first after the blanks, so a line starting with '#' fails
  // here.
  if (!take(line, "XDG_") || !take(line, kind) || !take(line, "_DIR")) return std::nullopt;
  skipBlanks(line);
  if (!take(line, "=")) return std::nullopt;
  skipBlanks(line);
  if (!take(line, "\"")) return std::nullopt;
  std::string dir;
  if (take(line, "$HOME")) {
    // Only a whole $HOME counts: after it comes a slash or the closing quote, so "$HOMES/x" is
    // refused. With home "/home/u", "$HOME/Pics" starts as "/home/u" and the loop below adds
    // "/Pics".
    if (home.empty() || !(line.starts_with('/') || line.starts_with('"'))) return std::nullopt;
    dir = home;
  } else if (!line.starts_with('/')) {
    return std::nullopt;
  }
  for (;;) {
    if (line.empty()) return std::nullopt;  // no closing quote
    char c = line.front();
    line.remove_prefix(1);
    // Tested before the backslash case, which takes its next character itself, so an escaped quote
    // joins the name instead of ending it: a\"b gives a"b. Whatever follows the closing quote is
    // ignored.
    if (c == '"') break;
    if (c == '\\') {
      if (line.empty()) return std::nullopt;
      c = line.front();
      line.remove_prefix(1);
    }
    dir += c;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

std::optional<std::string> userDir(std::string_view text, std::string_view kind,
                                   const std::string& home) {
  std::optional<std::string> found;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final newline, end is npos and end + 1 would wrap to 0, removing nothing and
    // looping forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A later match replaces an earlier one, but a later malformed line leaves the earlier result
    // standing.
    if (auto dir = lineDir(line, kind, home)) found = std::move(dir);
  }
  return found;
}

std::optional<std::string> userDirsFile(const char* configHome, const std::string& home) {
  // An unset, empty or relative value falls through to HOME.
  if (configHome != nullptr && configHome[0] == '/') {
    return std::string(configHome) + "/user-dirs.dirs";
  }
  if (home.empty()) return std::nullopt;
  return home + "/.config/user-dirs.dirs";
}

std::optional<std::string> settingsFileIn(const char* configHome, const std::string& home) {
  if (configHome != nullptr && configHome[0] == '/') {
    return std::string(configHome) + "/skyward/settings.ini";
  }
  if (home.empty()) return std::nullopt;
  return home + "/.config/skyward/settings.ini";
}

std::optional<std::string> settingsFile() {
  const char* home = std::getenv("HOME");
  // A std::string cannot be built from a null pointer, so an unset HOME becomes the empty string
  // that settingsFileIn tests for.
  return settingsFileIn(std::getenv("XDG_CONFIG_HOME"), home != nullptr ? home : "");
}

std::string choosePicturesFolder(const std::optional<std::string>& userDirsText,
                                 const std::string& home,
                                 const std::function<bool(const std::string&)>& isFolder) {
  if (userDirsText) {
    // A named folder that does not exist is passed over, and the choice goes on to HOME/Pictures.
    if (auto dir = userDir(*userDirsText, "PICTURES", home); dir && isFolder(*dir)) return *dir;
  }
  if (!home.empty() && isFolder(home + "/Pictures")) return home + "/Pictures";
  return ".";
}

std::string picturesFolder() {
  const char* homeVar = std::getenv("HOME");
  const std::string home = homeVar != nullptr ? homeVar : "";
  std::optional<std::string> text;
  if (auto file = userDirsFile(std::getenv("XDG_CONFIG_HOME"), home)) {
    // Only a plain file is read: a pipe put there would hold the window up.
    int fd = open(file->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    // The checks use the opened descriptor, so they describe the very file that is read, and the
    // size limit bounds the buffer.
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::size_t>(st.st_size) <= kMaxUserDirsBytes) {
      std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
      ssize_t n = read(fd, bytes.data(), bytes.size());
      if (n >= 0) {
        // A read shorter than the reported size drops the unused zero bytes; a failed read leaves
        // text unset.
        bytes.resize(static_cast<std::size_t>(n));
        text = std::move(bytes);
      }
    }
    if (fd >= 0) close(fd);
  }
  return choosePicturesFolder(text, home, [](const std::string& path) {
    std::error_code ec;
    // With an error code, a path that cannot be examined counts as no folder instead of throwing.
    return std::filesystem::is_directory(path, ec);
  });
}

}  // namespace skyward
