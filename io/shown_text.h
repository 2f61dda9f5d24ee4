// Outside text (file names, words of a script or a recording) as a message shows it on the
// terminal: nothing in it can move the cursor, change colours or fake a line of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace skyward {

// Printable ASCII and whole UTF-8 characters that print are kept; control characters (C0, DEL,
// C1), the marks of direction and the invisible ones, the line and paragraph separators, bytes of
// broken UTF-8 and the rest are shown as \xNN, and a backslash as \\, so that every escape reads
// one way. Past `limit` bytes the text is cut short with "...".
std::string shownText(std::string_view text, std::size_t limit = std::string_view::npos);

// The UTF-8 byte-order mark that some editors put at the start of a text file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The text without a byte-order mark at its start.
inline std::string_view withoutByteOrderMark(std::string_view text) {
  return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

}  // namespace skyward
