// The header of a recorded game and its end line: written and read back, and every malformed one
// refused with its line and what is wrong.
#include "io/recording.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/costs.h"

namespace skyward {
namespace {

// Two readers are exercised here: readRecordingHeader for the opening lines of a script and
// readRecordingEnd for its last line. Well-formed input is mostly built with the matching writers,
// recordingHeader and recordingEnd, while the tables spell out old, odd and malformed forms by
// hand. Both readers answer in three ways: a value, an empty optional when the script has no such
// line, or a thrown RecordingError carrying a line number. Each table row therefore gives either
// the values to expect or an error line with a piece of the message.
TEST(RecordingHeader, ReadsWhatIsWritten) {
  // The comparison below is exact, so the writer has to give enough digits: 1.0 / 3 written as
  // 0.333333 would read back as a different double and fail.
  for (double speed : {1.0, 2.5, 0.001, 1000.0, 1.0 / 3}) {
    SCOPED_TRACE(speed);
    auto h = readRecordingHeader(recordingHeader({23, 59, 59, 99}, speed) + "100 Enter\n");
    // Stops the test on an empty optional, because the lines below dereference it.
    ASSERT_TRUE(h);
    EXPECT_EQ(h->format, kRecordingFormat);
    EXPECT_EQ(h->costs, costs::kRevision);
    // Packs the four clock fields into one number, two decimal digits each, so one comparison
    // covers them: 23 * 1000000 + 59 * 10000 + 59 * 100 + 99 = 23595999. Swapped or lost fields
    // change the result.
    EXPECT_EQ(h->clock.hours * 1000000 + h->clock.minutes * 10000 + h->clock.seconds * 100 +
                  h->clock.hundredths,
              23595999);
    // A header that names no speed counts as speed 1, so the 1.0 case passes whether or not a
    // speed line is written for it.
    EXPECT_EQ(h->speed.value_or(1.0), speed);
  }
}

TEST(RecordingHeader, ReadsEveryFormOrRefusesIt) {
  struct Case {
    std::string script;
    // Rows that expect a refusal set this to true and the numbers to 0, but none of these is
    // looked at, since the exception skips the comparisons.
    bool recording;
    int format, costs;
    // Zero can stand for an unnamed speed because a named speed of 0 is refused as out of range,
    // so it can't be a value read.
    double speed;         // 0: none named
    int errorLine;        // 0: read
    // Matched as a substring. A row that gives only "is not" pins down the refusal and its line
    // but leaves the rest of the wording free.
    const char* message;  // part of the refusal
  };
  const Case cases[] = {
      {"100 Enter\n", false, 0, 0, 0, 0, ""},
      {"", false, 0, 0, 0, 0, ""},
      {"# a script of my own; --clock 12:00:00.00\n", false, 0, 0, 0, 0, ""},
      {"100 Enter\n# skyward input script, recorded; --clock 12:00:00.00\n", false, 0, 0, 0, 0, ""},
      {"# skyward input script, recorded; --clock 07:05:09.42\n100 Enter\n", true, 1, 1, 0, 0, ""},
      {"# skyward input script, recorded; --clock 23:59:59.99\r\n# recorded with --speed 2.5\r\n",
       true, 1, 1, 2.5, 0, ""},
      {"# skyward recording, format 2, costs 5; --clock 1:00:00\n", true, 2, 5, 0, 0, ""},
      {"# skyward recording, format 2, costs 1; --clock 12:00:00.00\n# recorded with a joystick\n",
       true, 2, 1, 0, 0, ""},
      {"# skyward input script, recorded; --clock 12:00:30.00 \n", true, 0, 0, 0, 1,
       "\"12:00:30.00 \" is not a time of day"},
      {"# skyward input script, recorded; --clock 25:00:30.00\n", true, 0, 0, 0, 1,
       "is not a time of day"},
      {"# skyward input script, recorded; --clock \n", true, 0, 0, 0, 1, "is not a time of day"},
      {"# skyward recording, format 2, costs 1; --clock 12:00:00.00\n# recorded with --speed 0x2\n",
       true, 0, 0, 0, 2, "\"0x2\" is not a number"},
      {"# skyward recording, format 2, costs 1; --clock 12:00:00.00\n# recorded with --speed 0\n",
       true, 0, 0, 0, 2, "0 is out of range"},
      {"# skyward recording, format 2, costs 1; --clock 12:00:00.00\n# recorded with --speed 2 \n",
       true, 0, 0, 0, 2, "is not a number"},
      {"# skyward recording, format 2, costs 1; --clock 12:00:00.00\n# recorded with --speed nan\n",
       true, 0, 0, 0, 2, "is not a number"},
      {"# skyward recording, format 3, costs 1; --clock 12:00:00.00\n", true, 0, 0, 0, 1,
       "format 3; this skyward reads formats 1 to 2"},
      {"# skyward recording, format x\n", true, 0, 0, 0, 1, "names no format number"},
      {"# skyward recording, format 2; --clock 12:00:00.00\n", true, 0, 0, 0, 1,
       "is not \"# skyward recording, format 2, costs N; --clock HH:MM:SS.hh\""},
      {"# skyward recording, format 2, costs 1 --clock 12:00:00.00\n", true, 0, 0, 0, 1, "is not"},
      // Numbers as written, however long; a header cut short is still a header.
      {"# skyward recording, format 99999999999999999999, costs 1; --clock 12:00:00.00\n", true, 0,
       0, 0, 1, "format 99999999999999999999; this skyward reads formats 1 to 2"},
      {"# skyward recording, format 0, costs 1; --clock 12:00:00.00\n", true, 0, 0, 0, 1,
       "format 0;"},
      {"# skyward recording, format 2, costs 12345678901234; --clock 12:00:00.00\n", true, 0, 0, 0,
       1, "revision 12345678901234 of the cost table"},
      {"# skyward recording\n100 Enter\n", true, 0, 0, 0, 1,
       "header \"# skyward recording\" is cut short"},
      {"# skyward recording, form", true, 0, 0, 0, 1, "is cut short"},
      {"# skyward input script, rec\n", true, 0, 0, 0, 1, "is cut short"},
      {"# skyward recording, format 2\n", true, 0, 0, 0, 1, "is not \"# skyward recording"},
      // Written otherwise, with other capitals or spacing: refused, never read as a comment.
      {"# Skyward Recording, format 2, costs 1; --clock 12:00:00.00\n", true, 0, 0, 0, 1,
       "is not \"# skyward recording, format 2"},
      {"#skyward recording, format 2, costs 1; --clock 12:00:00.00\n", true, 0, 0, 0, 1, "is not"},
      {"#  skyward  recording, format 2, costs 1; --clock 12:00:00.00\n", true, 0, 0, 0, 1,
       "is not"},
      {"  # SKYWARD INPUT SCRIPT, RECORDED; --clock 12:00:00.00\n", true, 0, 0, 0, 1, "is not"},
      {"# skyward recording, format 2, costs 1; --clock 12:00:00.00\n#recorded with --speed 2\n",
       true, 0, 0, 0, 2,
       "speed line \"#recorded with --speed 2\" is not \"# recorded with --speed X\""},
      {"# skyward recording, format 2, costs 1; --clock 12:00:00.00\n# Recorded With --Speed 2\n",
       true, 0, 0, 0, 2, "speed line"},
      {"# skyward is fun\n100 Enter\n", false, 0, 0, 0, 0, ""},
      // A byte-order mark before the header is no part of it.
      {"\xEF\xBB\xBF# skyward recording, format 2, costs 1; --clock 12:00:00.00\n100 Enter\n", true,
       2, 1, 0, 0, ""},
      {"\xEF\xBB\xBF"
       "100 Enter\n",
       false, 0, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // The handler sits inside the loop so that an expected refusal ends only its own case.
    try {
      auto h = readRecordingHeader(c.script);
      // Reached only when nothing was thrown, so a row that expects a refusal fails here.
      EXPECT_EQ(c.errorLine, 0) << "read";
      // Has to come before the dereferences below. A mismatch leaves the whole test, not just this
      // case.
      ASSERT_EQ(h.has_value(), c.recording);
      if (!h) continue;
      EXPECT_EQ(h->format, c.format);
      EXPECT_EQ(h->costs, c.costs);
      EXPECT_EQ(h->speed.value_or(0), c.speed);
    } catch (const RecordingError& e) {
      EXPECT_EQ(e.line(), c.errorLine);
      EXPECT_THAT(e.what(), testing::HasSubstr(c.message));
    }
  }
}

// The end line of a session ended from outside: read back as written, found only as the last
// line, and refused when it begins as one but is not.
TEST(RecordingEnd, ReadsTheLastLineOrRefusesIt) {
  const std::string head = recordingHeader({12, 0, 0, 0}, 1.0) + "100 Enter\n";
  struct Case {
    std::string script;
    // Zero is free to mean "none" because an end line at 0 ms is refused.
    std::int64_t ms;      // 0: no end line
    int errorLine;        // 0: read
    const char* message;  // part of the refusal
  };
  // Blank lines after the end line don't stop it from being the last one, but a further input line
  // does, and the result is then empty rather than an error. The reason after the colon may be
  // missing. A number too long for 64 bits is reported with its digits as written, not wrapped or
  // cut.
  const Case cases[] = {
      {head + recordingEnd(41200, "SIGTERM"), 41200, 0, ""},
      {head + recordingEnd(1, "the window was closed") + "\n\r\n  \n", 1, 0, ""},
      {head + "# the session ended here, at 7 ms: SIGINT", 7, 0, ""},  // no line end
      {head + "# the session ended here, at 7 ms: \r\n", 7, 0, ""},
      {head, 0, 0, ""},
      {"", 0, 0, ""},
      {head + recordingEnd(5, "SIGTERM") + "200 Enter\n", 0, 0, ""},  // not the last line
      {head + "# the session ended here, at soon\n", 0, 3, "is not \"# the session ended here"},
      {head + "# the session ended here, at 12 s: SIGTERM\n", 0, 3, "is not"},
      {head + "# the session ended here, at  12 ms: SIGTERM\n", 0, 3, "is not"},
      {head + "# the session ended here, at 0 ms: SIGTERM\n", 0, 3, "at 0 ms, out of range"},
      {head + "# the session ended here, at 1000001 ms: x\n", 0, 3, "out of range (1 to 1000000)"},
      {head + "# the session ended here, at 99999999999999999999999 ms: x\n", 0, 3,
       "at 99999999999999999999999 ms, out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    try {
      // The second argument is the latest moment accepted, and it appears in the message: 1000001
      // is one past it and is refused.
      auto ms = readRecordingEnd(c.script, 1'000'000);
      EXPECT_EQ(c.errorLine, 0) << "read";
      EXPECT_EQ(ms.value_or(0), c.ms);
    } catch (const RecordingError& e) {
      EXPECT_EQ(e.line(), c.errorLine);
      EXPECT_THAT(e.what(), testing::HasSubstr(c.message));
    }
  }
}

}  // namespace
}  // namespace skyward
