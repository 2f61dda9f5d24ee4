// Reading a command text, music's or the turtle's, from left to right: the command letters (in
// upper case), the digits and signs after them, and the three-character references to other
// texts. What each language passes over between its pieces is its own, given as the characters
// to skip.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/text_refs.h"
#include "platform/types.h"

namespace skyward {

class CommandReader {
 public:
  explicit CommandReader(const Text& text) : text_(text) {}

  // Passes over any of `blanks`.
  void skip(std::string_view blanks) {
    while (pos_ < text_.size() && blanks.find(text_[pos_]) != std::string_view::npos) ++pos_;
  }
  bool atEnd() const { return pos_ >= text_.size(); }

  // The next character after any of `blanks`, in upper case, not taken; '\0' at the end.
  char peek(std::string_view blanks) {
    skip(blanks);
    return atEnd() ? '\0' : upper(text_[pos_]);
  }
  // Takes the next character (none at the end).
  void take() {
    if (!atEnd()) ++pos_;
  }
  // Takes the next character, in upper case; not at the end.
  char takeUpper() { return upper(text_[pos_++]); }

  // Whether a digit stands next, with no blank before it.
  bool atDigit() const { return !atEnd() && isDigit(text_[pos_]); }
  // Takes that digit and gives its value.
  int takeDigit() { return text_[pos_++] - '0'; }

  // The three characters of an "X" reference, taken as they stand.
  const Text& reference(const TextRefs& refs) { return refs.read(text_, pos_); }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

 private:
  const Text& text_;
  std::size_t pos_ = 0;
};

}  // namespace skyward
