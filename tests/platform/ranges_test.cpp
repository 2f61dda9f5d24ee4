// The table of the operations' argument ranges, walked: each operation takes both ends of its
// range and stops the program just outside them, and every range of the table is walked.
#include "platform/ranges.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "hosts/headless/host.h"
#include "platform/platform.h"

namespace skyward {
namespace {

// A row ties one range to a call that hands it a value, so both tests can walk the same list. The
// first feeds each row the values at and just past the range's two ends on a fresh platform; the
// second compares the ranges reached with ranges::kAll. A range added to kAll needs a row here, or
// the second test fails.
struct Case {
  const ranges::Range* range;
  // The same argument can answer to another range on the other screen: the first value of setColor
  // is held against kTextForeground on the text screen and kGraphicsBackground on the graphics
  // screen.
  bool graphics;  // the graphics screen, else the text screen
  std::function<void(Platform&, int)> call;
};

// The value travels as digits inside the string, so "T" with 120 gives "MBT120" and the range is
// met through the string's own reading.
void music(Platform& p, const char* command, int v) {
  p.speaker.playMusic("MB" + std::string(command) + std::to_string(v));
}

// Rows hold addresses, which the second test compares with those in kAll, so a row must point at
// the table's own object and not at a copy.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {&ranges::kCoordinate, true, [](Platform& p, int v) { p.screen.moveTo(v, 0); }},
      {&ranges::kDrawingColor, true, [](Platform& p, int v) { p.screen.plot(1, 1, v); }},
      {&ranges::kCircleRadius, true, [](Platform& p, int v) { p.screen.circle(160, 100, v, 3); }},
      {&ranges::kPutAction, true,
       [](Platform& p, int v) {
         // The buffer is filled from the screen first, so the put has a real picture and the
         // action is the one value that varies.
         std::vector<std::uint8_t> sprite(64);
         p.screen.getSprite(0, 0, 3, 3, sprite);
         p.screen.putSprite(10, 10, sprite, v);
       }},
      {&ranges::kTurtleAngle, true,
       [](Platform& p, int v) { p.screen.drawTurtle("A" + std::to_string(v)); }},
      {&ranges::kTurtleColor, true,
       [](Platform& p, int v) { p.screen.drawTurtle("C" + std::to_string(v)); }},
      {&ranges::kTurtleScale, true,
       [](Platform& p, int v) { p.screen.drawTurtle("S" + std::to_string(v)); }},
      {&ranges::kSoundHz, false, [](Platform& p, int v) { p.speaker.sound(v, 1); }},
      {&ranges::kNoteLength, false, [](Platform& p, int v) { music(p, "L", v); }},
      {&ranges::kNoteNumber, false, [](Platform& p, int v) { music(p, "N", v); }},
      {&ranges::kOctave, false, [](Platform& p, int v) { music(p, "O", v); }},
      {&ranges::kTempo, false, [](Platform& p, int v) { music(p, "T", v); }},
      {&ranges::kScreenMode, false, [](Platform& p, int v) { p.screen.setScreenMode(v, 0); }},
      {&ranges::kColorFlag, false, [](Platform& p, int v) { p.screen.setScreenMode(0, v); }},
      {&ranges::kColorArgument, true,
       [](Platform& p, int v) { p.screen.setColor(std::nullopt, v, std::nullopt); }},
      {&ranges::kTextForeground, false,
       [](Platform& p, int v) { p.screen.setColor(v, std::nullopt, std::nullopt); }},
      {&ranges::kTextBackground, false,
       [](Platform& p, int v) { p.screen.setColor(std::nullopt, v, v); }},
      {&ranges::kGraphicsBackground, true,
       [](Platform& p, int v) { p.screen.setColor(v, std::nullopt, std::nullopt); }},
      {&ranges::kCursorVisible, false,
       [](Platform& p, int v) { p.screen.locate(std::nullopt, std::nullopt, v); }},
      {&ranges::kCursorLine, false,
       [](Platform& p, int v) { p.screen.locate(std::nullopt, std::nullopt, std::nullopt, v, v); }},
      {&ranges::kDataArea, false,
       [](Platform& p, int v) { p.dataArea.peek(static_cast<std::uint16_t>(v)); }},
      {&ranges::kCharCode, false, [](Platform& p, int v) { p.text.charText(v); }},
  };
  return all;
}

TEST(Ranges, EachOperationTakesItsRangeAndRefusesWhatLiesOutside) {
  Font font;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.range->what);
    // A range of 0 to 3 would be tried with -1, 0, 3 and 4; has() then decides which outcome is
    // expected.
    for (long v : {c.range->low - 1, c.range->low, c.range->high, c.range->high + 1}) {
      SCOPED_TRACE(v);
      // A new platform for each value keeps modes, colours or a half-done call from reaching the
      // next one.
      HeadlessHost host;
      Platform p(host, font);
      p.screen.setScreenMode(c.graphics ? 1 : 0, 0);
      auto call = [&] { c.call(p, static_cast<int>(v)); };
      if (c.range->has(v)) {
        EXPECT_NO_THROW(call());
      } else {
        try {
          call();
          // This records a failure without throwing StopError, so the handler below cannot mistake
          // it for a refusal.
          ADD_FAILURE() << "taken";
        } catch (const StopError& e) {
          EXPECT_STREQ(e.what(), kIllegalFunctionCall);
        }
      }
    }
  }
}

TEST(Ranges, EveryRangeOfTheTableIsWalked) {
  std::set<const ranges::Range*> walked;
  for (const Case& c : cases()) walked.insert(c.range);
  for (const ranges::Range* r : ranges::kAll) {
    EXPECT_EQ(walked.count(r), 1u) << r->what;
  }
  // The loop finds ranges without a row; equal sizes also rule out a row whose range is not in the
  // table.
  EXPECT_EQ(walked.size(), std::size(ranges::kAll));
}

}  // namespace
}  // namespace skyward
