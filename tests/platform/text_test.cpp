// The text operations and the number reader shared by the line input and textValue.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/error.h"

namespace skyward {
namespace {

// Checks the two number readers and the text operations against tables of inputs and results.
// readNumber takes the longest number at the start and tells how many characters it used,
// readWholeNumber accepts a text only if nothing but a number is in it, and textValue gives the
// number at the start or 0. The operations are called through a fixture that gives them a Clock,
// because using them costs virtual time.
TEST(ReadNumber, TakesTheLongestStartThatIsANumber) {
  struct Case {
    std::string_view text;
    bool any;
    double value;
    std::size_t length;
  };
  // Blanks are skipped even between digits, so "1 2" is 12 with length 3. The length includes
  // blanks inside the number but not those after it: "3 x" gives 1. An exponent, marked E or D,
  // counts only with digits, so "1E-" stops after the 1.
  const Case cases[] = {
      {"07", true, 7, 2},
      {"5", true, 5, 1},
      {"", false, 0, 0},
      {"Y", false, 0, 0},
      {"-", false, 0, 0},
      {".", false, 0, 0},
      {"+.", false, 0, 0},
      {"1 2", true, 12, 3},
      {" \t\n- 4 . 5", true, -4.5, 10},
      {"3x", true, 3, 1},
      {"3 x", true, 3, 1},
      {"1.2.3", true, 1.2, 3},
      {".5", true, 0.5, 2},
      {"5.", true, 5, 2},
      {"1e3", true, 1000, 3},
      {"1E+2", true, 100, 4},
      {"25e-1", true, 2.5, 5},
      {"1.5d1", true, 15, 5},
      {"2D 2", true, 200, 4},
      {"1E", true, 1, 1},
      {"1E-", true, 1, 1},
      {"1Ex", true, 1, 1},
      {"-0", true, 0, 2},
      {"12345678901234567890", true, 12345678901234567890.0, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    NumberRead n = readNumber(c.text);
    EXPECT_EQ(n.any, c.any);
    // Where no number is found, value and length are left unchecked.
    if (!c.any) continue;
    EXPECT_DOUBLE_EQ(n.value, c.value);
    EXPECT_EQ(n.length, c.length);
  }
}

TEST(ReadNumber, HugeExponentsGiveInfinityOrZeroWithoutFailing) {
  EXPECT_TRUE(std::isinf(readNumber("1e99999999999999999999").value));
  // A zero must stay zero: multiplying it by an infinite power of ten would give NaN.
  EXPECT_EQ(readNumber("0e99999").value, 0);
  EXPECT_EQ(readNumber("1e-99999").value, 0);
}

TEST(ReadWholeNumber, WantsTheWholeLineOrNothing) {
  struct Case {
    std::string_view text;
    std::optional<double> value;
  };
  // An empty or blank line counts as 0, not as an error. "1E" is refused although readNumber would
  // take the 1 from it, because a character is left over.
  const Case cases[] = {
      {"", 0.0},
      {"   ", 0.0},
      {"3", 3.0},
      {" 1 2 ", 12.0},
      {"+5", 5.0},
      {"-2.5", -2.5},
      {"1e2", 100.0},
      {"abc", std::nullopt},
      {"3x", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1E", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"5,6", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(readWholeNumber(c.text), c.value);
  }
}

class TextOpsTest : public ::testing::Test {
 protected:
  // The clock comes before ops because ops is built with it.
  Clock clock;
  TextOps ops{clock};
};

TEST_F(TextOpsTest, RightChars) {
  struct Case {
    Text t;
    int n;
    Text expected;
  };
  // A count beyond the length gives the whole text. Only a negative count stops.
  const Case cases[] = {
      {"12:34:57", 2, "57"}, {"x", 1, "x"},      {"abc", 0, ""},
      {"abc", 3, "abc"},     {"abc", 99, "abc"}, {"", 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t + "/" + std::to_string(c.n));
    EXPECT_EQ(ops.rightChars(c.t, c.n), c.expected);
  }
  EXPECT_THROW(ops.rightChars("abc", -1), StopError);
}

TEST_F(TextOpsTest, FindText) {
  struct Case {
    Text t, p;
    int expected;
  };
  // Positions count from 1, and 0 means not found. An empty pattern is found at 1, except in an
  // empty text, where the result is 0.
  const Case cases[] = {
      {"HPMK\x1b", "M", 3}, {"HPMK\x1b", "h", 0}, {"HPMK\x1b", "\x1b", 5},
      {"abcabc", "ca", 3},  {"abc", "", 1},       {"", "a", 0},
      {"", "", 0},          {"ab", "abc", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t + "/" + c.p);
    EXPECT_EQ(ops.findText(c.t, c.p), c.expected);
  }
}

TEST_F(TextOpsTest, CharTextTakesCodesZeroTo255) {
  // Code 0 gives a text of one character, not an empty one.
  EXPECT_EQ(ops.charText(0), Text(1, '\0'));
  EXPECT_EQ(ops.charText(65), "A");
  // char may be signed, so the character must pass through unsigned char to compare as 255.
  EXPECT_EQ(static_cast<unsigned char>(ops.charText(255)[0]), 255);
  for (int bad : {-1, 256, 1000}) {
    SCOPED_TRACE(bad);
    try {
      ops.charText(bad);
      ADD_FAILURE() << "no stop";
    } catch (const StopError& e) {
      EXPECT_STREQ(e.what(), kIllegalFunctionCall);
    }
  }
}

TEST_F(TextOpsTest, TextValueReadsTheNumberAtTheStart) {
  struct Case {
    Text t;
    double expected;
  };
  const Case cases[] = {{"07", 7}, {"5", 5},        {"", 0},           {"Y", 0},    {"-", 0},
                        {"x", 0},  {"\t 1 2y", 12}, {"-.5e-1", -0.05}, {"0.1", 0.1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_DOUBLE_EQ(ops.textValue(c.t), c.expected);  // double precision: 0.1 stays 0.1
  }
}

TEST_F(TextOpsTest, CompareTextUsesUnsignedCodesAndLength) {
  struct Case {
    Text a, b;
    int expected;
  };
  // The result is exactly -1, 0 or 1. As signed characters "\x80" would come before "\x7f"; a text
  // that is the start of a longer one comes first.
  const Case cases[] = {
      {"Y", "Y", 0}, {"N", "Y", -1}, {"y", "Y", 1},       {"ab", "abc", -1}, {"abc", "ab", 1},
      {"", "", 0},   {"", "a", -1},  {"\x80", "\x7f", 1}, {"\xff", "a", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + "/" + c.b);
    EXPECT_EQ(ops.compareText(c.a, c.b), c.expected);
  }
}

TEST_F(TextOpsTest, EveryOperationTakesTime) {
  Cycles before = clock.now();
  ops.rightChars("a", 1);
  ops.findText("a", "a");
  ops.charText(1);
  ops.textValue("1");
  ops.compareText("a", "b");
  // Five calls must together take at least 5 cycles.
  EXPECT_GT(clock.now(), before + 4);
}

}  // namespace
}  // namespace skyward
