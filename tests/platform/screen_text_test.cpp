// Screen modes, colours, the cursor, text output with wrap and scroll, number forms, line input.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/error.h"
#include "platform/platform.h"

namespace skyward {
namespace {

// Lets time pass to the next scheduled key, as the headless back end does, and notes whether the
// text cursor was shown while the program waited.
class FakeHost : public Host {
 public:
  // Waiting costs no real time: the clock jumps straight to the next key. With no key scheduled it
  // throws, so a test that runs out of keys ends instead of waiting for ever.
  void idle(Clock& clock) override {
    if (screen) cursorSeen.push_back(screen->display().cursorVisible);
    if (keyQueue->nextScheduled() == kNever) throw std::runtime_error("waiting for no key");
    clock.advanceTo(keyQueue->nextScheduled());
  }
  // A fixed time, whatever the clock says.
  TimeOfDay timeOfDay(Cycles) const override { return {}; }
  // Both pointers are set by the fixture once the platform exists. idle uses keyQueue without a
  // check, so it must be set before anything waits; screen may stay null, and then no cursor is
  // noted.
  KeyQueue* keyQueue = nullptr;
  const Screen* screen = nullptr;
  std::vector<bool> cursorSeen;
};

// 'X' is a full box outline, '#' every pixel; every other glyph is blank.
Font testFont() {
  Font f;
  // The first and last rows are full and 0x81 sets just the outermost two bits of the rows
  // between, so overwriting a '#' with an 'X' shows whether the inside is cleared.
  f.glyphs['X'] = {0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF};
  f.glyphs['#'].fill(0xFF);
  return f;
}

// Gives each test its own host, font and platform with the screen started. The helpers count rows
// and columns from 1, as locate does, while the cells of Display count from 0.
class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() {
    // The host is needed to build the platform, yet it looks into the platform's queue and screen,
    // so the link back can be made only here, after both exist.
    host.keyQueue = &p.keyQueue;
    host.screen = &p.screen;
    p.screen.start();
  }
  const Display& d() const { return p.screen.display(); }
  Screen& s() { return p.screen; }

  // The characters of a text row, as many as the screen is wide.
  std::string row(int r) const {
    std::string out;
    for (int c = 0; c < d().width; ++c) out += static_cast<char>(d().cells[r - 1][c].ch);
    return out;
  }
  // The same with the trailing blanks cut.
  std::string trimmed(int r) const {
    std::string t = row(r);
    // On a blank row nothing is found and npos + 1 wraps to 0, which gives an empty string.
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
  void at(int r, int c) { s().locate(r, c); }
  std::pair<int, int> cursor() const { return {d().row, d().column}; }

  // Keys typed one after another, 10000 cycles apart, starting after the present.
  void typeLater(const std::vector<Key>& keys) {
    Cycles t = p.clock.now();
    // The step is added before the key is scheduled, so the first key comes at now + 10000. No key
    // is due yet when an input starts, and it has to wait through the host.
    for (Key k : keys) p.keyQueue.schedule(t += 10000, k);
  }
  void typeLater(std::string_view chars) {
    std::vector<Key> keys;
    // Typed characters carry 0 as the second value of the key; tests that need another value there
    // pass Key values themselves.
    for (char c : chars) keys.push_back(Key{static_cast<std::uint8_t>(c), 0});
    typeLater(keys);
  }

  // Members are built in the order of declaration, and p is built from host and font, so both must
  // stay above it.
  FakeHost host;
  Font font = testFont();
  Platform p{host, font};
};

// --- Number forms -------------------------------------------------------------------------

TEST(NumberText, Integers) {
  struct Case {
    Integer v;
    const char* expected;
  };
  // The first place is a blank or the minus sign and a blank follows the digits, so 3 takes three
  // characters and -2 also three. The fit rule for printed items counts these blanks.
  const Case cases[] = {{3, " 3 "},         {0, " 0 "},          {-2, "-2 "},
                        {32767, " 32767 "}, {-32768, "-32768 "}, {120, " 120 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(numberText(c.v), c.expected);
  }
}

TEST(NumberText, RealsWithSevenSignificantDigits) {
  struct Case {
    Real v;
    const char* expected;
  };
  // A number that seven digits can show, with its last digit no further right than 10^-7, is
  // written plainly, without a zero before the point. 1e-7 still fits as .0000001, while 1.5e-7
  // needs a digit at 10^-8 and takes the exponent form. On the large side 9999999 is plain and
  // 10000000 is 1E+07. Negative zero prints as 0, so the sign follows the value and not the sign
  // bit.
  const Case cases[] = {
      {120.0f, " 120 "},
      {35.5f, " 35.5 "},
      {0.0f, " 0 "},
      {-0.0f, " 0 "},
      {-2.0f, "-2 "},
      {0.5f, " .5 "},
      {-0.5f, "-.5 "},
      {0.1f, " .1 "},
      {1.0f / 3, " .3333333 "},
      {2.0f / 3, " .6666667 "},
      {123.456f, " 123.456 "},
      {1234567.0f, " 1234567 "},
      {1234567.5f, " 1234568 "},  // a half rounds away from zero
      {1.9999999f, " 2 "},        // rounding carries into the next digit
      {9999999.0f, " 9999999 "},
      {12345678.0f, " 1.234568E+07 "},
      {10000000.0f, " 1E+07 "},
      {-12345678.0f, "-1.234568E+07 "},
      {1e-7f, " .0000001 "},
      {1.5e-7f, " 1.5E-07 "},
      {1.5e-8f, " 1.5E-08 "},
      {0.001953125f, " 1.953125E-03 "},  // last digit at 10^-9: exponent form
      {0.0625f, " .0625 "},
      {1e38f, " 1E+38 "},
      {std::numeric_limits<Real>::denorm_min(), " 1.401298E-45 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(numberText(c.v), c.expected);
  }
}

// --- Start and end --------------------------------------------------------------------------

TEST_F(ScreenTest, StartsOnAClearedTextScreenWithTheStartingSettings) {
  EXPECT_EQ(d().mode, ScreenMode::kText);
  EXPECT_EQ(d().width, 40);
  EXPECT_EQ(d().colorFlag, 0);
  EXPECT_FALSE(d().cursorVisible);
  EXPECT_FALSE(d().keyLineShown);
  EXPECT_EQ(d().foreground, 7);
  EXPECT_EQ(d().background, 0);
  EXPECT_EQ(d().drawingColor, 3);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  // The store has 80 columns even when 40 are shown; the start must clear the part beyond the
  // visible width too.
  EXPECT_EQ(d().cells[24][79], Cell{});
}

TEST_F(ScreenTest, EndPutsTheEquipmentByteBackAndTheStartingScreenWhenEitherChanged) {
  std::uint8_t equipment = p.dataArea.peek(0x0410);
  // 0xCF clears bits 4 and 5 and 0x10 sets bit 4 again, so the byte changes while its other bits
  // stay: 0x21 becomes 0x11.
  p.dataArea.poke(0x0410, static_cast<std::uint8_t>((equipment & 0xCF) | 0x10));
  s().setScreenMode(1, 0);
  s().end();
  EXPECT_EQ(p.dataArea.peek(0x0410), equipment);
  EXPECT_EQ(d().mode, ScreenMode::kText);
  EXPECT_EQ(d().width, 40);
  // The text screen comes back in colour, whereas setScreenMode(0) with the remembered flag 0
  // would show it without.
  EXPECT_TRUE(d().colorShown);
}

// A program that kept its mode and the equipment byte leaves its last text standing after the end.
TEST_F(ScreenTest, EndLeavesTheScreenAloneWhenNothingChanged) {
  s().printText("BYE", false);
  s().end();
  EXPECT_EQ(trimmed(1), "BYE");
}

TEST_F(ScreenTest, EndClearsTheScreenWhenOnlyTheEquipmentByteChanged) {
  // The byte at the start is 0x21, so this changes one bit and no mode; that alone must be enough
  // to clear the screen.
  p.dataArea.poke(0x0410, 0x31);
  s().printText("BYE", false);
  s().end();
  EXPECT_EQ(trimmed(1), "");
  EXPECT_EQ(p.dataArea.peek(0x0410), 0x21);
}

// --- Modes, colours, width --------------------------------------------------------------------

TEST_F(ScreenTest, TheColourFlagReadsOppositeWaysInTheTwoModes) {
  struct Case {
    int mode;
    std::optional<int> flag;
    ScreenMode shown;
    bool colour;
    // The flag that a later call without one falls back on.
    int remembered;
  };
  // The order matters, as each case starts from the flag the one before it left. Flag 1 means
  // colour in text mode; the next case names no flag, so the same 1 carries over to graphics,
  // where it means no colour. In graphics 0 means colour, and back in text mode that 0 means none.
  const Case cases[] = {
      {0, std::nullopt, ScreenMode::kText, false, 0},  // the flag at start is 0
      {0, 1, ScreenMode::kText, true, 1},
      {1, std::nullopt, ScreenMode::kGraphics, false, 1},
      {1, 0, ScreenMode::kGraphics, true, 0},
      {0, std::nullopt, ScreenMode::kText, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << "," << c.flag.value_or(-1));
    s().setScreenMode(c.mode, c.flag);
    EXPECT_EQ(d().mode, c.shown);
    EXPECT_EQ(d().colorShown, c.colour);
    EXPECT_EQ(d().colorFlag, c.remembered);
  }
}

TEST_F(ScreenTest, TheScreenAlreadyShownIsLeftAsItIs) {
  s().setScreenMode(0, 1);
  s().setColor(14, 1);
  at(5, 7);
  s().printText("KEEP", false);
  // Same mode and same flag as shown, so the text, the cursor and the colours must survive the
  // call.
  s().setScreenMode(0, 1);
  EXPECT_EQ(trimmed(5), "      KEEP");
  EXPECT_EQ(cursor(), std::make_pair(5, 11));
  EXPECT_EQ(d().foreground, 14);
  EXPECT_EQ(d().background, 1);

  s().setScreenMode(1, 0);
  s().setColor(9, 7);
  s().printText("X", false);
  s().setScreenMode(1, 0);
  EXPECT_EQ(d().graphicsBackground, 9);
  // The top-left corner of the 'X', in drawing colour 3; a cleared screen would have 0 here.
  EXPECT_EQ(d().pixels[0][0], 3);
}

TEST_F(ScreenTest, AChangeOfModeClearsAndResets) {
  s().setScreenMode(0, 1);
  // The three colours are all moved off their starting values, so the checks below can tell a
  // reset from a value left alone.
  s().setColor(20, 3, 2);
  at(9, 9);
  s().printText("GONE", false);
  s().setScreenMode(1, 0);
  EXPECT_EQ(d().mode, ScreenMode::kGraphics);
  EXPECT_EQ(d().width, 40);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  // The graphics cursor goes to the middle of the 320 by 200 screen.
  EXPECT_EQ(d().cursorX, 160);
  EXPECT_EQ(d().cursorY, 100);
  EXPECT_EQ(d().foreground, 7);
  EXPECT_EQ(d().background, 0);
  EXPECT_EQ(d().border, 0);

  s().printText("X", false);
  s().setScreenMode(0, 1);
  EXPECT_EQ(d().mode, ScreenMode::kText);
  EXPECT_EQ(trimmed(9), "");
  // A default cell means the colours were reset before the clearing; the other way round, the
  // blanks would carry the old colours.
  EXPECT_EQ(d().cells[0][0], Cell{});  // blank, 7 on 0
}

TEST_F(ScreenTest, ModeAndFlagOutOfRangeAreRefused) {
  for (auto [mode, flag] : {std::pair{2, 0}, {-1, 0}, {0, 2}, {1, -1}}) {
    SCOPED_TRACE(testing::Message() << mode << "," << flag);
    EXPECT_THROW(s().setScreenMode(mode, flag), StopError);
  }
  // The last refused call asked for mode 1, so the text mode shows that the flag is checked before
  // the mode is switched.
  EXPECT_EQ(d().mode, ScreenMode::kText);
}

TEST_F(ScreenTest, TextColoursApplyToNewCharactersAndTheClearColour) {
  s().printText("A", false);
  s().setColor(20, 12);  // blinking red on light red, which a cell shows as red
  s().printText("B", false);
  EXPECT_EQ(d().cells[0][0], (Cell{'A', 7, 0}));
  // The foreground keeps its blinking 16, while the background is cut to its low three bits: 12
  // becomes 4. The character before it keeps the colours it was written with.
  EXPECT_EQ(d().cells[0][1], (Cell{'B', 20, 4}));
  s().setColor(std::nullopt, 1);  // only the background
  EXPECT_EQ(d().foreground, 20);
  // Clearing fills with the current colours, the blinking foreground included, so the blanks hold
  // 20 on 1.
  s().clearScreen();
  EXPECT_EQ(d().cells[0][0], (Cell{' ', 20, 1}));
  EXPECT_EQ(d().cells[24][39], (Cell{' ', 20, 1}));
}

TEST_F(ScreenTest, GraphicsColoursSetBackgroundAndPalette) {
  s().setScreenMode(1, 0);
  struct Case {
    std::optional<int> a, b;
    int background, palette;
    bool high;
  };
  // The second value picks the palette by being odd or even: 7 and 255 give 1, 2 gives 0. A value
  // left out keeps what the case before it set, so the fourth case holds background 9 and the
  // fifth gets there without naming it; the order therefore matters. High intensity follows the
  // background, on for 9 and off for 3.
  const Case cases[] = {
      {0, 1, 0, 1, false},   {0, 0, 0, 0, false},           {4, 7, 4, 1, false},
      {9, 7, 9, 1, true},    {std::nullopt, 2, 9, 0, true}, {3, std::nullopt, 3, 0, false},
      {0, 255, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.background << "/" << c.palette);
    s().setColor(c.a, c.b);
    EXPECT_EQ(d().graphicsBackground, c.background);
    EXPECT_EQ(d().palette, c.palette);
    EXPECT_EQ(d().highIntensity(), c.high);
  }
  EXPECT_EQ(d().foreground, 7);  // the text colours are not touched
}

TEST_F(ScreenTest, ColourValuesOutOfRangeAreRefusedAndChangeNothing) {
  struct Case {
    int mode;
    std::optional<int> a, b, c;
  };
  // In several cases the first value is legal and a later one is not, as in 7, 0, 16. All values
  // must be checked before the first is stored, or the 7 would replace the old foreground.
  const Case cases[] = {
      {0, 32, {}, {}}, {0, -1, {}, {}}, {0, 7, 16, {}}, {0, 7, 0, 16},  {0, 256, {}, {}},
      {1, 16, 0, {}},  {1, 0, 256, {}}, {1, -1, 0, {}}, {0, 7, 0, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << ": " << c.a.value_or(-9) << "," << c.b.value_or(-9)
                                    << "," << c.c.value_or(-9));
    // The flag is the one that shows colour in the given mode. A repeat of the same pair leaves
    // the screen alone, so settings carry over between cases.
    s().setScreenMode(c.mode, c.mode == 0 ? 1 : 0);
    // d() returns a reference to the live display, so a copy is needed to compare with afterwards.
    Display before = d();
    try {
      s().setColor(c.a, c.b, c.c);
      ADD_FAILURE() << "no stop";
    } catch (const StopError& e) {
      EXPECT_STREQ(e.what(), kIllegalFunctionCall);
    }
    EXPECT_EQ(d().foreground, before.foreground);
    EXPECT_EQ(d().background, before.background);
    EXPECT_EQ(d().graphicsBackground, before.graphicsBackground);
    EXPECT_EQ(d().palette, before.palette);
  }
}

TEST_F(ScreenTest, SetWidthChangesOnlyTheOtherWidth) {
  s().setColor(14, 1);
  s().printText("STAY", false);
  // The width is already 40: nothing is cleared and the cursor stays behind the text.
  s().setWidth(40);
  EXPECT_EQ(trimmed(1), "STAY");
  EXPECT_EQ(cursor(), std::make_pair(1, 5));
  at(7, 9);
  // A real change clears the screen and homes the cursor but, unlike a change of mode, keeps the
  // colours; the new columns are filled with them too.
  s().setWidth(80);
  EXPECT_EQ(d().width, 80);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  EXPECT_EQ(row(1), std::string(80, ' '));
  EXPECT_EQ(d().foreground, 14);
  EXPECT_EQ(d().cells[0][79].bg, 1);
  EXPECT_THROW(s().setWidth(41), StopError);

  s().setScreenMode(1, 0);
  s().printText("X", false);
  // The graphics screen is 40 columns wide already, so the 'X' stays.
  s().setWidth(40);
  EXPECT_EQ(d().pixels[0][0], 3);
}

TEST_F(ScreenTest, HideKeyLineWithTheLineHiddenChangesNothing) {
  at(25, 1);
  s().printText("ROW 25", false);
  s().hideKeyLine();
  EXPECT_EQ(trimmed(25), "ROW 25");
  // A refusal would throw and fail the test, so the call needs no check of its own.
  at(25, 40);  // row 25 is open to locate
}

// --- The text cursor --------------------------------------------------------------------------

TEST_F(ScreenTest, LocateChecksRowAndColumn) {
  struct Case {
    std::optional<int> row, column;
    bool ok;
  };
  // A coordinate left out keeps its present value and is no error. Rows end at 25 and columns at
  // the current width.
  const Case cases[] = {{1, 1, true},
                        {25, 40, true},
                        {0, 1, false},
                        {26, 1, false},
                        {1, 0, false},
                        {1, 41, false},
                        {std::nullopt, 40, true},
                        {12, std::nullopt, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row.value_or(-9) << "," << c.column.value_or(-9));
    if (c.ok) {
      EXPECT_NO_THROW(s().locate(c.row, c.column));
    } else {
      EXPECT_THROW(s().locate(c.row, c.column), StopError);
    }
  }
  s().setWidth(80);
  // The column limit follows the width: 80 is legal here, though 41 was refused on 40 columns.
  EXPECT_NO_THROW(s().locate(1, 80));
}

TEST_F(ScreenTest, TheCursorLookChangesOnlyWithThreeValuesNamed) {
  s().locate(std::nullopt, std::nullopt, 1, 6, 7);
  EXPECT_TRUE(d().cursorVisible);
  EXPECT_EQ(d().cursorStart, 6);
  EXPECT_EQ(d().cursorStop, 7);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  // Naming a row and column alone moves the cursor and leaves its look as set before.
  s().locate(3, 4);
  EXPECT_TRUE(d().cursorVisible);
  EXPECT_EQ(cursor(), std::make_pair(3, 4));
  s().locate(std::nullopt, std::nullopt, std::nullopt, 2);  // a start line alone serves as both
  EXPECT_TRUE(d().cursorVisible);
  EXPECT_EQ(d().cursorStart, 2);
  EXPECT_EQ(d().cursorStop, 2);
  s().locate(std::nullopt, std::nullopt, 0);
  EXPECT_FALSE(d().cursorVisible);
  // 32 is refused as a start line and, in the next call, as a stop line beside a legal start.
  EXPECT_THROW(s().locate(std::nullopt, std::nullopt, 1, 32), StopError);
  EXPECT_THROW(s().locate(std::nullopt, std::nullopt, 1, 0, 32), StopError);
}

// --- Writing text -----------------------------------------------------------------------------

TEST_F(ScreenTest, TheFitRuleStartsANewRowForAnItemThatWouldNotFit) {
  struct Case {
    int column;
    Item item;
    std::pair<int, int> startsAt;
  };
  // " POINTS." has eight characters. From column 34 it would end in column 41, so it moves to row
  // 11; from 33 it ends in column 40 and stays. Numbers are measured with their blanks: "-123 "
  // from 36 just reaches column 40, while from 38 it does not fit.
  const Case cases[] = {
      {34, Item::of(Text(" POINTS.")), {11, 1}}, {33, Item::of(Text(" POINTS.")), {10, 33}},
      {1, Item::of(Text(45, 'a')), {10, 1}},   // column 1: no new row, the text wraps
      {38, Item::of(Integer{-123}), {11, 1}},  // "-123 " is five characters
      {36, Item::of(Integer{-123}), {10, 36}},   {35, Item::of(Real{1.5f}), {10, 35}},  // " 1.5 "
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    s().clearScreen();
    at(10, c.column);
    s().printText(c.item, false);
    auto [r, col] = c.startsAt;
    Text chars = c.item.kind == Item::Kind::kText      ? c.item.text
                 : c.item.kind == Item::Kind::kInteger ? numberText(c.item.integer)
                                                       : numberText(c.item.real);
    // Compares the part that fits into the row where the item starts: for the 45 letters from
    // column 1 that is the first 40.
    EXPECT_EQ(row(r).substr(col - 1, std::min<std::size_t>(chars.size(), 41 - col)),
              chars.substr(0, 41 - col));
  }
}

TEST_F(ScreenTest, AWriteToTheLastColumnMovesToTheNextRow) {
  at(3, 1);
  s().printText(Text(40, '-'), false);
  // The cursor wraps as soon as column 40 is written, not when the next character comes, so the
  // 'A' starts row 4 and its line end leads to row 5 without a blank row between.
  EXPECT_EQ(cursor(), std::make_pair(4, 1));
  s().printText("A", true);
  EXPECT_EQ(cursor(), std::make_pair(5, 1));
  EXPECT_EQ(trimmed(4), "A");
}

TEST_F(ScreenTest, ALineEndOnRow24ScrollsRowsOneTo24AndKeepsRow25) {
  for (int r = 1; r <= 25; ++r) {
    at(r, 1);
    // Without a line end, so that writing rows 24 and 25 does not scroll yet.
    s().printText(fmt::format("R{}", r), false);
  }
  // A new background makes the refilled row distinguishable from the old blanks.
  s().setColor(7, 1);
  at(24, 5);
  s().printText("!", true);
  EXPECT_EQ(trimmed(1), "R2");
  EXPECT_EQ(trimmed(22), "R23");
  EXPECT_EQ(trimmed(23), "R24 !");
  EXPECT_EQ(trimmed(24), "");
  EXPECT_EQ(d().cells[23][0].bg, 1);  // refilled with the clear colour
  EXPECT_EQ(trimmed(25), "R25");
  EXPECT_EQ(cursor(), std::make_pair(24, 1));

  at(25, 40);  // the last column of row 25 scrolls too, and goes to row 24
  s().printText("Z", false);
  // "R25" in columns 1 to 3, then 36 blanks, then the Z in column 40: the scroll it sets off moves
  // the rows above but not row 25 itself.
  EXPECT_EQ(trimmed(25), std::string("R25") + std::string(36, ' ') + "Z");
  EXPECT_EQ(trimmed(23), "");
  EXPECT_EQ(trimmed(22), "R24 !");
  EXPECT_EQ(cursor(), std::make_pair(24, 1));
}

TEST_F(ScreenTest, ControlCodesMoveClearAndEndLines) {
  at(2, 5);
  // The literal is split because a hex escape takes all hex digits that follow: "\x1dc" would be
  // one escape, not a move and a letter. From column 5, "ab" leads to 7, two moves left back to 5,
  // "c" to 6, one move right to 7, where "d" lands.
  s().printText(
      "ab\x1d\x1d"
      "c\x1c"
      "d",
      false);                        // left twice, right once
  EXPECT_EQ(trimmed(2), "    cbd");  // c over a, b stays, d beyond it
  // Carriage return and line feed both go to the start of the next row, so the 1 stands on row 3
  // and the rest on row 4. The bell shows nothing and takes no column.
  s().printText("\r1\n2\a3", false);
  EXPECT_EQ(trimmed(3), "1");
  EXPECT_EQ(trimmed(4), "23");
  at(5, 1);
  s().printText("\x1d", false);  // left from column 1: the end of the row above
  EXPECT_EQ(cursor(), std::make_pair(4, 40));
  at(6, 40);
  s().printText("\x1c", false);
  EXPECT_EQ(cursor(), std::make_pair(7, 1));
  // The form feed clears the screen and homes the cursor, so the x on row 7 is gone and the y
  // lands on row 1.
  s().printText("x\x0cy", false);
  EXPECT_EQ(trimmed(1), "y");
  EXPECT_EQ(trimmed(7), "");
  s().printText("\x01\x18\x19\x1a\x1b", false);  // drawn as glyphs
  EXPECT_EQ(trimmed(1), "y\x01\x18\x19\x1a\x1b");
}

TEST_F(ScreenTest, OnTheGraphicsScreenACharacterRedrawsItsWholeCell) {
  s().setScreenMode(1, 0);
  // Fill cell (2, 3) through a character first, then write X over it.
  at(2, 3);
  s().printText("#", false);
  at(2, 3);
  s().printText("X", false);
  for (int y = 8; y < 16; ++y) {
    for (int x = 16; x < 24; ++x) {
      bool edge = y == 8 || y == 15 || x == 16 || x == 23;
      // Pixels inside the box must be 0: the character's background is drawn too, and nothing of
      // the '#' shines through. The assertion stops at the first wrong pixel instead of reporting
      // dozens.
      ASSERT_EQ(d().pixels[y][x], edge ? 3 : 0) << x << "," << y;
    }
  }
  // The first pixel of the cell to the right, which must not be touched.
  EXPECT_EQ(d().pixels[8][24], 0);
  EXPECT_EQ(cursor(), std::make_pair(2, 4));
}

TEST_F(ScreenTest, TheGraphicsScreenScrollsByEightPixelRows) {
  s().setScreenMode(1, 0);
  at(2, 1);
  s().printText("#", false);
  // Row 25 is written before the line end on row 24 that scrolls, to show that it is left out of
  // the scroll.
  at(25, 1);
  s().printText("#", false);
  at(24, 1);
  s().printText("#", true);
  EXPECT_EQ(d().pixels[0][0], 3);  // row 2 is now row 1
  EXPECT_EQ(d().pixels[8][0], 0);
  // Row r starts at pixel row (r - 1) * 8, so rows 23, 24 and 25 start at 176, 184 and 192.
  EXPECT_EQ(d().pixels[176][0], 3);  // row 24 is now row 23
  EXPECT_EQ(d().pixels[184][0], 0);  // row 24 cleared
  EXPECT_EQ(d().pixels[192][0], 3);  // row 25 stays
}

TEST_F(ScreenTest, ClearScreenHomesBothCursors) {
  s().setScreenMode(1, 0);
  s().printText("#", false);
  // Both cursors are moved away from their home places first, or the checks below would hold
  // without any homing.
  s().moveTo(5, 6);
  at(7, 8);
  s().clearScreen();
  EXPECT_EQ(d().pixels[0][0], 0);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  EXPECT_EQ(d().cursorX, 160);
  EXPECT_EQ(d().cursorY, 100);
}

TEST_F(ScreenTest, WritingTakesTimeAndCountsAsOutput) {
  auto outputs = p.clock.outputs();
  Cycles before = p.clock.now();
  s().printText("HELLO", true);
  Cycles one = p.clock.now() - before;
  EXPECT_GT(p.clock.outputs(), outputs);
  before = p.clock.now();
  // Both texts end the line, so the difference in time comes from the length of the text.
  s().printText("HELLO, WORLD", true);
  EXPECT_GT(p.clock.now() - before, one);  // longer texts cost more
}

// --- The machine data area --------------------------------------------------------------------

TEST_F(ScreenTest, TheDataAreaIsReachedThroughTheScreen) {
  p.keyQueue.type(Key{'a', 30});
  p.keyQueue.type(Key{'b', 48});
  // Copying the byte at 0x041C over the one at 0x041A drops the waiting keys, so the data area
  // must work on the live queue and not on a copy of it.
  p.dataArea.poke(0x041A, p.dataArea.peek(0x041C));
  EXPECT_TRUE(p.keyQueue.empty());
  std::uint8_t e = p.dataArea.peek(0x0410);
  // Bits 4 and 5 of the equipment byte on the starting screen; the other bits are left open here.
  EXPECT_EQ(e & 0x30, 0x20);
  for (std::uint16_t bad :
       {std::uint16_t{0x03FF}, std::uint16_t{0x0500}, std::uint16_t{0}, std::uint16_t{0xFFFF}}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(p.dataArea.peek(bad), StopError);
    EXPECT_THROW(p.dataArea.poke(bad, 0), StopError);
  }
}

// --- The line input of a number ---------------------------------------------------------------

TEST_F(ScreenTest, InputNumberReadsTypedLines) {
  struct Case {
    std::string_view typed;
    Integer expected;
    std::vector<std::string> rows;  // rows 1.. as shown afterwards, blanks cut
  };
  // Halves round away from zero, 2.5 to 3 and -2.5 to -3, and the range is checked after rounding:
  // 32767.4 becomes 32767 and passes, -32768.5 becomes -32769 and overflows. Blanks between digits
  // are dropped and an empty line counts as 0. A line that is no number gets the redo message
  // right behind it, an overflow gets its own word first and the redo message on the next row;
  // both ask again. Backspace on an empty line does nothing, and Esc drops what was typed.
  const Case cases[] = {
      {"3\r", 3, {"N? 3"}},
      {"\r", 0, {"N?"}},
      {"2.5\r", 3, {"N? 2.5"}},
      {"-2.5\r", -3, {"N? -2.5"}},
      {"1 2\r", 12, {"N? 1 2"}},
      {"-32768\r", -32768, {"N? -32768"}},
      {"32767.4\r", 32767, {"N? 32767.4"}},
      {"abc\r5\r", 5, {"N? abc?Redo from start", "N? 5"}},
      {"32768\r7\r", 7, {"N? 32768Overflow", "?Redo from start", "N? 7"}},
      {"-32768.5\r1\r", 1, {"N? -32768.5Overflow", "?Redo from start", "N? 1"}},
      {"1e9\r2\r", 2, {"N? 1e9Overflow", "?Redo from start", "N? 2"}},
      {"12\b3\r", 13, {"N? 13"}},
      {"\b\b4\r", 4, {"N? 4"}},
      {"99\x1b"
       "4\r",
       4,
       {"N? 4"}},
      {"4\t\a\n\r", 4, {"N? 4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed));
    // Each case needs its prompt on row 1, since the expected rows are counted from there.
    s().clearScreen();
    typeLater(c.typed);
    EXPECT_EQ(s().inputNumber("N"), c.expected);
    for (std::size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(trimmed(int(r) + 1), c.rows[r]);
    // The row after the expected ones must be blank, so surplus output is noticed.
    EXPECT_EQ(trimmed(int(c.rows.size()) + 1), "");
  }
}

TEST_F(ScreenTest, InputNumberLeavesTheCursorBehindTheTypedText) {
  at(12, 1);
  typeLater("42\r");
  EXPECT_EQ(s().inputNumber("  4=PRACTICE            5=JUNIOR   "), 42);
  EXPECT_EQ(trimmed(12), "  4=PRACTICE            5=JUNIOR   ? 42");
  // The prompt has 35 characters and "? " two, so the digits take columns 38 and 39. Enter moves
  // the cursor no further: what is printed next continues this row.
  EXPECT_EQ(cursor(), std::make_pair(12, 40));
}

TEST_F(ScreenTest, InputNumberIgnoresKeysWithoutACharacter) {
  // The keys with character 0 must neither show nor end the line; the tab is dropped as well, and
  // the last key is the Enter that ends it.
  typeLater({Key{0, 72}, Key{'6', 7}, Key{0, 80}, Key{9, 15}, Key{13, 28}});
  EXPECT_EQ(s().inputNumber(""), 6);
  EXPECT_EQ(trimmed(1), "? 6");
}

TEST_F(ScreenTest, InputNumberWritesItsPromptBeforeAnyTimePasses) {
  // Work first, then its cost: the first advance of the clock already sees the prompt.
  std::string seen;
  bool first = true;
  p.clock.addListener([&](Cycles, Cycles) {
    // Later advances also call this listener, when the typed 1 may be on the screen, so only the
    // first one is recorded.
    if (first) seen = trimmed(1);
    first = false;
  });
  typeLater("1\r");
  s().inputNumber("N");
  EXPECT_EQ(seen, "N?");
}

TEST_F(ScreenTest, InputNumberShowsTheCursorOnlyWhileItWaits) {
  typeLater("1\r");
  s().inputNumber("");
  // Without a recorded wait the loop below would check nothing and still pass.
  ASSERT_FALSE(host.cursorSeen.empty());
  for (bool shown : host.cursorSeen) EXPECT_TRUE(shown);
  EXPECT_FALSE(d().cursorVisible);
}

TEST_F(ScreenTest, BackspaceWorksAcrossAWrappedLine) {
  // The prompt and "? " end in column 39: the first key lands in column 40, the next on row 2.
  typeLater("ab\b\b7\r");
  EXPECT_EQ(s().inputNumber(Text(37, 'P')), 7);
  // 37 letters, "? " and the 7 fill the 40 columns: the second backspace went back from row 2 to
  // column 40 of row 1.
  EXPECT_EQ(row(1), Text(37, 'P') + "? 7");
  EXPECT_EQ(trimmed(2), "");
}

TEST_F(ScreenTest, EscErasesALineThatScrolledTheScreen) {
  at(24, 1);
  // "Q? " and 45 digits need 48 columns, so the line wraps from row 24 and scrolls its own start
  // up to row 23. Esc must clear from there, not from the row where the input began. The literal
  // is split so that the 8 is not read as part of the hex escape.
  typeLater(Text(45, '1') +
            "\x1b"
            "8\r");
  EXPECT_EQ(s().inputNumber("Q"), 8);
  EXPECT_EQ(trimmed(23), "Q? 8");
  EXPECT_EQ(trimmed(24), "");
}

TEST_F(ScreenTest, TheLineTakesAt255Characters) {
  s().setWidth(80);
  // Zeros keep the value at 0 however many are typed, so a 5 taken as character 256 would change
  // the result. The prompt and the zeros need 257 places, four rows of 80, and the five rows read
  // below cover them.
  typeLater(Text(255, '0') + "5\r");
  EXPECT_EQ(s().inputNumber(""), 0);  // the 5 was refused
  std::string all;
  for (int r = 1; r <= 5; ++r) all += row(r);
  EXPECT_EQ(all.find('5'), std::string::npos);
  EXPECT_EQ(std::count(all.begin(), all.end(), '0'), 255);
}

TEST_F(ScreenTest, CtrlBreakStopsTheLineInput) {
  // Character 3 ends the input with a stop in place of a number, even with digits already on the
  // line.
  typeLater("12\x03");
  try {
    s().inputNumber("N");
    ADD_FAILURE() << "no stop";
  } catch (const StopError& e) {
    EXPECT_STREQ(e.what(), kBreak);
  }
}

TEST_F(ScreenTest, InputNumberWaitsThroughTheHost) {
  typeLater("5");  // no Enter ever comes
  // The exception comes from FakeHost::idle once the 5 is used up, so it shows that the input
  // hands its waiting to the host and lets the host's exception pass.
  EXPECT_THROW(s().inputNumber("N"), std::runtime_error);
}

}  // namespace
}  // namespace skyward
