// Outside text in messages: whatever a name holds, it shows as one harmless line.
#include "io/shown_text.h"

#include <gtest/gtest.h>

namespace skyward {
namespace {

TEST(ShownText, EscapesWhatCouldMoveTheCursorOrFakeALine) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"plain name.png", "plain name.png"},
      {"two\nlines\x1B[31m", "two\\x0Alines\\x1B[31m"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"del\x7F", "del\\x7F"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x80"},
      {"c1 csi \xC2\x9B"
       "31m",
       "c1 csi \\xC2\\x9B31m"},                      // U+009B, a terminal's CSI
      {"broken \xC3", "broken \\xC3"},               // cut inside a character
      {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},  // a slash in disguise
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
      {"turned \xE2\x80\xAEgnp.exe", "turned \\xE2\\x80\\xAEgnp.exe"},  // right-to-left override
      {"\xEF\xBB\xBFmark", "\\xEF\\xBB\\xBFmark"},
      {"line\xE2\x80\xA8sep", "line\\xE2\\x80\\xA8sep"},      // U+2028, a line's end to some
      {"para\xE2\x80\xA9sep", "para\\xE2\\x80\\xA9sep"},      // U+2029
      {"arabic \xD8\x9Cmark", "arabic \\xD8\\x9Cmark"},       // U+061C, a direction mark
      {"isolate \xE2\x81\xA7x", "isolate \\xE2\\x81\\xA7x"},  // U+2067
      {"joiner \xE2\x81\xA0x", "joiner \\xE2\\x81\\xA0x"},    // U+2060, invisible
      // A backslash is escaped too, so that a name holding the four characters \x1B does not
      // look like one holding ESC.
      {"\\x1B and \x1B", "\\\\x1B and \\x1B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(shownText(c.text), c.shown);
  }
}

TEST(ShownText, CutsLongTextBetweenCharacters) {
  EXPECT_EQ(shownText("abcdef", 3), "abc...");
  EXPECT_EQ(shownText("abc", 3), "abc");
  EXPECT_EQ(shownText("ab\xC3\xA9", 3), "ab...");  // not half of the last character
  EXPECT_EQ(shownText("\n\n\n\n", 2), "\\x0A\\x0A...");
}

TEST(ShownText, TheByteOrderMarkIsTakenOnlyFromTheStart) {
  EXPECT_EQ(withoutByteOrderMark("\xEF\xBB\xBFtext"), "text");
  EXPECT_EQ(withoutByteOrderMark("te\xEF\xBB\xBFxt"), "te\xEF\xBB\xBFxt");
  EXPECT_EQ(withoutByteOrderMark("\xEF\xBB"), "\xEF\xBB");
}

}  // namespace
}  // namespace skyward
