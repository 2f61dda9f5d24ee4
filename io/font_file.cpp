// Reading a font file, gzip-compressed or plain: the one place that knows the compression library.
#include "io/font_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "io/program_file.h"
#include "io/shown_text.h"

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
  if (auto self = programFile()) {
    return (std::filesystem::path(*self).parent_path() / SKYWARD_FONT_FROM_PROGRAM)
        .lexically_normal()
        .string();
  }
#endif
  return std::nullopt;
}

}  // namespace

Font fontOfFileBytes(const std::string& bytes, const std::string& name) {
  auto isGzip = [&](std::size_t at) {
    return bytes.size() - at >= 2 && static_cast<std::uint8_t>(bytes[at]) == 0x1f &&
           static_cast<std::uint8_t>(bytes[at + 1]) == 0x8b;
  };
  if (!isGzip(0)) return parseFont(bytes, shownText(name));
  struct Inflater {
    z_stream s{};
    Inflater() {
      if (inflateInit2(&s, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
    }
    ~Inflater() { inflateEnd(&s); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
  } z;
  std::string out;
  char chunk[8192];
  std::size_t at = 0;
  // One member after another, as gzip itself reads them; what follows the last is not looked at.
  while (isGzip(at)) {
    inflateReset(&z.s);
    z.s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
    z.s.avail_in = static_cast<uInt>(bytes.size() - at);
    for (;;) {
      z.s.next_out = reinterpret_cast<Bytef*>(chunk);
      z.s.avail_out = sizeof chunk;
      const int r = inflate(&z.s, Z_NO_FLUSH);
      out.append(chunk, sizeof chunk - z.s.avail_out);
      if (out.size() > kMaxFontBytes) throw FontError(shownText(name) + ": too large to be a font");
      if (r == Z_STREAM_END) break;
      if (r == Z_BUF_ERROR || (r == Z_OK && z.s.avail_in == 0 && z.s.avail_out != 0)) {
        throw FontError(shownText(name) + ": compressed data cut short");
      }
      if (r != Z_OK) {
        throw FontError(shownText(name) + ": cannot read: " +
                        (z.s.msg != nullptr ? z.s.msg : "the compressed data is damaged"));
      }
    }
    at = bytes.size() - z.s.avail_in;
  }
  return parseFont(out, shownText(name));
}

Font loadFont(const std::string& path) {
  return loadFont(path, {});
}

Font loadFont(const std::string& path, const std::function<bool()>& goOn) {
  // A wait cut short by a signal's handler: waited again while goOn says so.
  auto again = [&] {
    if (errno != EINTR || !goOn) return false;
    if (!goOn()) throw FontInterrupted{};
    return true;
  };
  int fd = -1;
  while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && again()) {
  }
  if (fd < 0) {
    const int error = errno;
    std::string why = shownText(path) + ": cannot open: " + std::strerror(error);
    if (error == ENOENT && path.starts_with(kConsoleFonts)) {
      why += " (the fonts there come with the package console-data: apt-get install console-data)";
    }
    throw FontError(why);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // The file as it is, compressed or not; no font comes near the limit compressed either.
  std::string bytes;
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (again()) continue;
      throw FontError(shownText(path) + ": cannot read: " + std::strerror(errno));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxFontBytes) throw FontError(shownText(path) + ": too large to be a font");
  }
  return fontOfFileBytes(bytes, path);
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
