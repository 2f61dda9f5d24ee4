// The text operations: parts of texts, searching, character codes, and the one number reader used
// both by the line input and by textValue.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/clock.h"
#include "platform/types.h"

namespace skyward {

// The number reader: an optional sign, digits with an optional point, an optional exponent ("E" or
// "D", either case, optional sign, digits); blanks, tabs and line feeds are skipped anywhere.
struct NumberRead {
  double value = 0;
  std::size_t length = 0;  // characters taken from the start of the text
  bool any = false;        // a number was read (false: no number at the start)
};
// Reads the longest start of `t` that is a number.
NumberRead readNumber(std::string_view t);
// The whole line as a number (line input): empty gives 0; nothing else may follow.
std::optional<double> readWholeNumber(std::string_view t);

class TextOps {
 public:
  explicit TextOps(Clock& clock) : clock_(clock) {}
  Text rightChars(const Text& t, int n);
  int findText(const Text& t, const Text& p);
  Text charText(int code);
  double textValue(const Text& t);
  int compareText(const Text& a, const Text& b);  // -1, 0 or 1

 private:
  Clock& clock_;
};

}  // namespace skyward
