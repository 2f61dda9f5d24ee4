// Showing outside text in messages with its control characters escaped.
#include "io/shown_text.h"

#include <fmt/format.h>

namespace skyward {
namespace {

// The length of the whole UTF-8 character at text[i] that prints (U+00A0 and up, no surrogate,
// shortest form), or 0.
std::size_t printableUtf8(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                  : c >= 0xE0 && c <= 0xEF ? 3
                  : c >= 0xF0 && c <= 0xF4 ? 4
                                           : 0;
  if (n == 0 || i + n > text.size()) return 0;
  char32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  if (cp < least || cp < 0xA0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  // Marks that turn the direction of the text around or hide what follows, and the line and
  // paragraph separators, which some terminals and viewers take for a line's end.
  if (cp == 0x061C || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F) ||
      (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
      (cp >= 0xFFF9 && cp <= 0xFFFB)) {
    return 0;
  }
  return n;
}

}  // namespace

std::string shownText(std::string_view text, std::size_t limit) {
  std::string s;
  std::size_t i = 0;
  while (i < text.size() && i < limit) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      s += "\\\\";  // so that a backslash in the text never reads as an escape
      ++i;
    } else if (c >= 32 && c < 127) {
      s += static_cast<char>(c);
      ++i;
    } else if (std::size_t n = c >= 0x80 ? printableUtf8(text, i) : 0; n > 0) {
      if (i + n > limit) break;
      s.append(text.substr(i, n));
      i += n;
    } else {
      s += fmt::format("\\x{:02X}", c);
      ++i;
    }
  }
  if (i < text.size()) s += "...";
  return s;
}

}  // namespace skyward
