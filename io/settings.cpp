// The window's settings file: read, written, and where it is.
#include "io/settings.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

#include "io/output_file.h"
#include "io/shown_text.h"

namespace skyward {
namespace {

// A settings file is a few lines; anything far larger is not one and is not read.
constexpr std::size_t kMaxSettingsBytes = 1 << 16;
// How much of a word from the file a message shows.
constexpr std::size_t kShownBytes = 40;

// Cuts blanks and tabs off both ends by narrowing the view, so nothing is copied and the result
// lives only as long as the caller's text. A carriage return is not cut here; parseSettings
// removes it first.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string quoted(std::string_view s) {
  return "\"" + shownText(s, kShownBytes) + "\"";
}

// Each reader takes the value's text into the settings, or returns what is wrong with it.
std::string readBool(std::string_view v, bool& out) {
  if (v == "true") {
    out = true;
  } else if (v == "false") {
    out = false;
  } else {
    return quoted(v) + " is not true or false";
  }
  return {};
}

// A whole number lo..hi.
std::string readWhole(std::string_view v, int lo, int hi, int& out) {
  // No blanks or leading '+' are taken, since from_chars accepts neither. A minus sign is read, so
  // "-5" for the volume is reported as out of range rather than as no number.
  int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The end check refuses trailing text such as "12abc". A number too big for int still has all
  // its digits consumed, so it passes on to the range message below.
  if (ec == std::errc::invalid_argument || end != v.data() + v.size()) {
    return quoted(v) + " is not a whole number";
  }
  // The error code must be tested along with n: on overflow from_chars leaves n at 0, which would
  // pass as a volume within 0 to 100.
  if (ec == std::errc::result_out_of_range || n < lo || n > hi) {
    return quoted(v) + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) +
           ")";
  }
  out = n;
  return {};
}

std::string readSize(std::string_view v, std::optional<Settings::Size>& out) {
  const auto x = v.find('x');
  if (x == std::string_view::npos) return quoted(v) + " is not a size WIDTHxHEIGHT";
  // Filled apart from out, so that a good width with a bad height leaves out as it was.
  Settings::Size size;
  // Splits at the first 'x': "1024x768" gives 1024 and 768, while "800x600x2" fails because its
  // second part is "600x2". Blanks around the 'x' fail too, as the parts are not trimmed. The
  // reason readWhole gives is dropped for one message about the whole size.
  for (auto [part, side] : {std::pair{v.substr(0, x), &size.w}, {v.substr(x + 1), &size.h}}) {
    if (std::string why = readWhole(part, 1, kMaxWindowSide, *side); !why.empty()) {
      return quoted(v) + " is not a size WIDTHxHEIGHT (each 1 to " +
             std::to_string(kMaxWindowSide) + ")";
    }
  }
  out = size;
  return {};
}

std::string readAspect(std::string_view v, std::string& out) {
  if (v != "4:3" && v != "square") return quoted(v) + " is not 4:3 or square";
  out = std::string(v);
  return {};
}

using Reader = std::function<std::string(std::string_view, Settings&)>;

// The keys, in the order the file is written in.
const std::pair<const char*, Reader> kKeys[] = {
    {"window-size", [](std::string_view v, Settings& s) { return readSize(v, s.windowSize); }},
    {"fullscreen", [](std::string_view v, Settings& s) { return readBool(v, s.fullscreen); }},
    {"volume", [](std::string_view v, Settings& s) { return readWhole(v, 0, 100, s.volume); }},
    {"mute", [](std::string_view v, Settings& s) { return readBool(v, s.mute); }},
    {"aspect", [](std::string_view v, Settings& s) { return readAspect(v, s.aspect); }},
    {"pause-on-blur", [](std::string_view v, Settings& s) { return readBool(v, s.pauseOnBlur); }},
};

// What is wrong with one line (empty: nothing), its setting taken into s when it is right.
std::string readLine(std::string_view line, Settings& s) {
  // Only the first '=' separates, so a further one belongs to the value and is left for the key's
  // reader to refuse.
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return quoted(line) + " is not key = value";
  const std::string_view key = trimmed(line.substr(0, eq));
  const std::string_view value = trimmed(line.substr(eq + 1));
  // Keys match exactly, capitals included: "Volume" is no setting. The reader's fault gets the
  // key's name in front, as in "volume: "150" is out of range (0 to 100)".
  for (const auto& [name, read] : kKeys) {
    if (key == name) {
      std::string why = read(value, s);
      return why.empty() ? why : std::string(name) + ": " + why;
    }
  }
  return quoted(key) + " is no setting";
}

std::string boolText(bool b) {
  return b ? "true" : "false";
}

std::string systemReason(int error) {
  return std::strerror(error);
}

}  // namespace

ReadSettings parseSettings(std::string_view text) {
  ReadSettings r;
  text = withoutByteOrderMark(text);
  int lineNumber = 0, faults = 0;
  while (!text.empty()) {
    ++lineNumber;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline has end at npos: substr above took all that was left, and
    // dropping the same amount here ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Must come before the trimming, which stops at a carriage return; "mute = true" from a file
    // with Windows line ends would otherwise be refused.
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trimmed(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    // A line with a fault changes nothing: the setting keeps what it had.
    Settings tried = r.settings;
    std::string why = readLine(line, tried);
    if (why.empty()) {
      r.settings = std::move(tried);
    } else if (++faults == 1) {
      r.problem = "line " + std::to_string(lineNumber) + ": " + why;
    }
  }
  // Three faulty lines add "(and 2 more lines with faults)"; two add "(and 1 more line with
  // faults)".
  if (faults > 1) {
    r.problem += " (and " + std::to_string(faults - 1) + " more line" + (faults > 2 ? "s" : "") +
                 " with faults)";
  }
  return r;
}

std::string formatSettings(const Settings& s) {
  std::string text =
      "# Skyward's window settings, written when they are changed in the window (F11, Page Up,\n"
      "# Page Down, Ctrl+M, its size). A command-line option overrides them for one run.\n";
  // With no size chosen the key is left out, since readSize has no spelling for "none"; reading
  // the text back then leaves windowSize empty.
  if (s.windowSize) {
    text += "window-size = " + std::to_string(s.windowSize->w) + "x" +
            std::to_string(s.windowSize->h) + "\n";
  }
  text += "fullscreen = " + boolText(s.fullscreen) + "\n";
  text += "volume = " + std::to_string(s.volume) + "\n";
  text += "mute = " + boolText(s.mute) + "\n";
  text += "aspect = " + s.aspect + "\n";
  text += "pause-on-blur = " + boolText(s.pauseOnBlur) + "\n";
  return text;
}

ReadSettings loadSettings(const std::string& path) {
  namespace fs = std::filesystem;
  ReadSettings r;
  const std::string name = shownText(path);
  // Puts the defaults back and returns a copy of r, so each failure below can end the function in
  // one statement.
  auto fault = [&](const std::string& why) {
    r.settings = Settings{};
    r.problem = name + ": " + why + "; the defaults are used";
    return r;
  };
  // Going through u8string makes the path be taken as UTF-8 on every platform, not in the system's
  // narrow encoding.
  const fs::path at(std::u8string(path.begin(), path.end()));
  std::error_code ec;
  const fs::file_status status = fs::status(at, ec);
  // Tested before ec, because status may set ec for a missing file as well, and that is no fault
  // here.
  if (status.type() == fs::file_type::not_found) return r;  // nothing remembered yet
  if (ec) return fault("cannot be read: " + ec.message());
  if (fs::is_directory(status)) return fault("is a folder, not a settings file");
  // Only a plain file is read: a pipe put there would hold the window up.
  if (!fs::is_regular_file(status)) return fault("is not a plain file");
  const std::uintmax_t size = fs::file_size(at, ec);
  if (ec) return fault("cannot be read: " + ec.message());
  if (size > kMaxSettingsBytes) {
    return fault("is too large for a settings file (" + std::to_string(size) + " bytes; at most " +
                 std::to_string(kMaxSettingsBytes) + ")");
  }
  // Cleared so that a leftover error is not given as the reason; if opening sets none, the message
  // goes without one.
  errno = 0;
  std::ifstream in(at, std::ios::binary);
  if (!in) {
    const int error = errno;
    return fault("cannot be read" + (error != 0 ? ": " + systemReason(error) : std::string()));
  }
  // One byte more than the limit shows a file that grew since.
  std::string bytes(kMaxSettingsBytes + 1, '\0');
  // A file shorter than the buffer sets the end and fail flags, which is the normal case; only
  // bad() counts as a failure, and gcount tells how much arrived.
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return fault("cannot be read");
  const auto got = static_cast<std::size_t>(in.gcount());
  if (got > kMaxSettingsBytes) return fault("is too large for a settings file");
  // Drops the zero bytes the buffer was filled with, which would otherwise be parsed as a faulty
  // last line.
  bytes.resize(got);
  r = parseSettings(bytes);
  if (!r.problem.empty()) {
    r.problem = name + ": " + r.problem +
                "; what it gets wrong is ignored, and the file is written anew when a setting "
                "changes";
  }
  return r;
}

void saveSettings(const std::string& path, const Settings& s) {
  const std::filesystem::path folder =
      std::filesystem::path(std::u8string(path.begin(), path.end())).parent_path();
  // A bare file name has no parent path, and there is then no folder to make.
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      throw OutputError(shownText(path) + ": cannot make its folder: " + ec.message());
    }
  }
  OutputFile file(path);
  {
    // The inner block ends the stream's life before commit. An exception while writing or closing
    // leaves the function without reaching commit.
    OutputStream out(file.writePath(), path);
    out.stream() << formatSettings(s);
    out.close("the settings");
  }
  file.commit();
}

}  // namespace skyward
