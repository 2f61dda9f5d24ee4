// Reading a font file, gzip-compressed or plain: the one place that knows the compression library.
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/font.h"
#include "platform/shown_text.h"

namespace skyward {
namespace {

// No 8 by 8 font comes near this; a bigger file is not one, and is not read to its end.
constexpr std::size_t kMaxFontBytes = 1 << 20;

// The fonts of the console-data package, which the default font may come from.
constexpr std::string_view kConsoleFonts = "/usr/share/consolefonts/";

// The font file installed with the program, found from the program's own folder wherever the
// package put it; nothing in a build that installs none.
std::optional<std::string> fontBesideProgram() {
#ifdef SKYWARD_FONT_FROM_PROGRAM
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return (self.parent_path() / SKYWARD_FONT_FROM_PROGRAM).lexically_normal().string();
#endif
  return std::nullopt;
}

}  // namespace

Font loadFont(const std::string& path) {
  struct Closer {
    void operator()(gzFile f) const { gzclose(f); }
  };
  errno = 0;
  std::unique_ptr<gzFile_s, Closer> file(gzopen(path.c_str(), "rb"));
  if (!file) {
    const int error = errno;
    std::string why =
        shownText(path) + ": cannot open" + (error ? std::string(": ") + std::strerror(error) : "");
    if (error == ENOENT && path.starts_with(kConsoleFonts)) {
      why += " (the fonts there come with the package console-data: apt-get install console-data)";
    }
    throw FontError(why);
  }
  std::string bytes;
  char chunk[8192];
  for (;;) {
    int n = gzread(file.get(), chunk, sizeof chunk);
    if (n < 0) {
      int code = 0;
      const char* why = gzerror(file.get(), &code);
      if (code == Z_ERRNO) why = std::strerror(errno);
      throw FontError(shownText(path) + ": cannot read: " + why);
    }
    if (n == 0) {
      int code = Z_OK;
      gzerror(file.get(), &code);
      if (code == Z_BUF_ERROR) throw FontError(shownText(path) + ": compressed data cut short");
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxFontBytes) throw FontError(shownText(path) + ": too large to be a font");
  }
  return parseFont(bytes, path);
}

Font loadDefaultFont() {
  std::error_code ec;
  auto own = fontBesideProgram();
  if (own && std::filesystem::exists(*own, ec)) return loadFont(*own);
  const std::string shared = SKYWARD_DEFAULT_FONT;
  if (std::filesystem::exists(shared, ec) || !own) return loadFont(shared);
  throw FontError(
      "the font alt-8x8 is missing: it is neither at " + shownText(*own) +
      " (installed with skyward's package) nor at " + shared +
      " (the package console-data: apt-get install console-data); --font names another");
}

}  // namespace skyward
