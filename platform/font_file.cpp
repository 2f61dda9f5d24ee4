// Reading a font file, gzip-compressed or plain: the one place that knows the compression library.
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/font.h"
#include "platform/shown_text.h"

namespace skyward {
namespace {

// No 8 by 8 font comes near this; a bigger file is not one, and is not read to its end.
constexpr std::size_t kMaxFontBytes = 1 << 20;

}  // namespace

Font loadFont(const std::string& path) {
  struct Closer {
    void operator()(gzFile f) const { gzclose(f); }
  };
  errno = 0;
  std::unique_ptr<gzFile_s, Closer> file(gzopen(path.c_str(), "rb"));
  if (!file) {
    throw FontError(shownText(path) + ": cannot open" +
                    (errno ? std::string(": ") + std::strerror(errno) : ""));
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

}  // namespace skyward
