// The valid ranges of the platform operations' arguments, in one table: the operations check their
// arguments against it, and one test walks it (tests/platform/ranges_test.cpp). A value outside
// its range stops the program with "Illegal function call".
#pragma once

#include "platform/error.h"
#include "platform/ranges.h"

namespace skyward::ranges {

struct Range {
  const char* what;  // the operation and its argument
  long low, high;    // both allowed
  bool has(long v) const { return v >= low && v <= high; }
};

// Drawing (screen_draw.cpp).
inline constexpr Range kCoordinate{"a drawing coordinate", -32768, 32767};
inline constexpr Range kDrawingColor{"a drawing colour (-1: the default)", -1, 3};
inline constexpr Range kCircleRadius{"circle's radius", 0, 32767};
inline constexpr Range kPutAction{"putSprite's action (-1: the default)", -1, 3};
inline constexpr Range kTurtleAngle{"the turtle's A", 0, 3};
inline constexpr Range kTurtleColor{"the turtle's C", 0, 3};
inline constexpr Range kTurtleScale{"the turtle's S", 0, 255};
// Sound (sound.cpp).
inline constexpr Range kSoundHz{"sound's frequency", 37, 32767};
inline constexpr Range kNoteLength{"a note's length (L, P, and after a note)", 1, 64};
inline constexpr Range kNoteNumber{"music's N", 0, 84};
inline constexpr Range kOctave{"music's O", 0, 6};
inline constexpr Range kTempo{"music's T", 32, 255};
// The screen and the machine's data area (screen.cpp).
inline constexpr Range kScreenMode{"setScreenMode's mode", 0, 1};
inline constexpr Range kColorFlag{"setScreenMode's colour flag", 0, 1};
inline constexpr Range kColorArgument{"setColor's arguments", 0, 255};
inline constexpr Range kTextForeground{"setColor's foreground on the text screen", 0, 31};
inline constexpr Range kTextBackground{"setColor's background and border on the text screen", 0,
                                       15};
inline constexpr Range kGraphicsBackground{"setColor's background on the graphics screen", 0, 15};
inline constexpr Range kCursorVisible{"locate's cursor shown", 0, 255};
inline constexpr Range kCursorLine{"locate's cursor start and stop line", 0, 31};
inline constexpr Range kDataArea{"the data area peek and poke address", 0x0400, 0x04FF};
// Text (text.cpp).
inline constexpr Range kCharCode{"charText's code", 0, 255};

// Every range above, for the test that walks them.
inline constexpr const Range* kAll[] = {
    &kCoordinate,     &kDrawingColor,       &kCircleRadius,  &kPutAction,
    &kTurtleAngle,    &kTurtleColor,        &kTurtleScale,   &kSoundHz,
    &kNoteLength,     &kNoteNumber,         &kOctave,        &kTempo,
    &kScreenMode,     &kColorFlag,          &kColorArgument, &kTextForeground,
    &kTextBackground, &kGraphicsBackground, &kCursorVisible, &kCursorLine,
    &kDataArea,       &kCharCode,
};

}  // namespace skyward::ranges

namespace skyward {

// The one way an operation refuses its arguments.
[[noreturn]] inline void illegalFunctionCall() {
  throw StopError(kIllegalFunctionCall);
}

// v, when the range has it; otherwise the program stops.
inline long requireIn(const ranges::Range& r, long v) {
  if (!r.has(v)) illegalFunctionCall();
  return v;
}

}  // namespace skyward
