// The briefing: the mission text, the warhead choice with its flush, and the controls screen.
#include <gtest/gtest.h>

#include "app/screens.h"
#include "tests/app/rig.h"

namespace skyward {
namespace {

using testing::OutOfKeys;
using testing::Rig;
using testing::rowOf;
using testing::textAt;
using testing::textRow;
namespace k = testing::keys;

// The warhead prompt waits from 10 s on; the controls screen from 20 s on.
constexpr int kChoiceMs = 10000;
constexpr int kGoMs = 20000;

// Keys have to be scheduled with typeAt before run(), because showBriefing takes them while it
// runs and a wait that finds none left ends in OutOfKeys.
struct Briefing : ::testing::Test {
  Briefing() { rig.platform.screen.setScreenMode(0, 1); }
  void run() { showBriefing(rig.game); }
  Rig rig;
};

TEST_F(Briefing, TitleAndMissionStandInTheirCellsAndColours) {
  rig.typeAt(kChoiceMs, "4");
  rig.typeAt(kGoMs, " ");
  run();
  // The warhead prompt is the first wait, so its screen is the front one; by the time run()
  // returns, the controls screen has replaced it.
  const Display& d = rig.host.waits.front();  // at the warhead prompt

  // Rows and columns count from 1, as on the screen, hence the - 1 wherever cells is indexed.
  struct Line {
    int row, column;
    std::string text;
    int fg;
  };
  // Colour 21 is 5 with 16 added for blinking, so the title blinks in the colour that the line
  // below it shows steadily.
  const Line lines[] = {
      {1, 10, "SKYWARD-SHIELD-COMMAND", 21},
      {2, 16, "BY UX QUILM", 5},
      {4, 5, "You are the commander of an", 7},
      {5, 3, "anti-ballistic missile defense system.", 7},
      {6, 3, "Your mission is to defend the AXO", 7},
      {7, 3, "East coast sites from the enemy.", 7},
      {9, 5, "The enemy has 12 missiles to fire", 7},
      {10, 3, "at your 6 locations.  Your missiles", 7},
      {11, 3, "will destroy his if within range.", 7},
      {12, 3, "You may choose the megatonnage of", 7},
      {13, 3, "your missiles, but will get a higher", 7},
      {14, 3, "score with smaller warhead sizes.", 7},
      {15, 3, "The ememy does have MIRV capability.", 7},
      {18, 3, "WHAT SIZE (3-9) WARHEAD DO YOU WANT?:", 7},
      {20, 3, "       3=SMALL (EXPERT)", 7},
      {21, 3, "       4=NORMAL(GOOD)", 2},
      {22, 3, "       5=BIG   (BEGINNER)", 7},
      {23, 3, "       9=WOW!  (CHICKEN)", 7},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.text);
    // The whole row is compared, so stray text beside the line fails too, while the colour is
    // checked at the line's first cell only; for rows 20 to 23 that is a leading space.
    EXPECT_EQ(textRow(d, l.row), rowOf(l.column, l.text));
    EXPECT_EQ(d.cells[l.row - 1][l.column - 1].fg, l.fg);
    EXPECT_EQ(d.cells[l.row - 1][l.column - 1].bg, 0);
  }
  // These seven rows and the eighteen in the table make up all 25 rows of the screen.
  for (int row : {3, 8, 16, 17, 19, 24, 25}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(textRow(d, row), std::string(40, ' '));
  }
}

TEST_F(Briefing, ControlsScreenHeadingWrapsToRowFour) {
  rig.typeAt(kChoiceMs, "4");
  rig.typeAt(kGoMs, " ");
  run();
  const Display& d = rig.lastWait();  // at the final key wait

  struct Line {
    int row;
    std::string text;  // from column 1
  };
  // Row 3 empty and the heading whole on row 4 pin the wrap. The codes \x18 to \x1b are the PC
  // character set's up, down, right and left arrows; the space after each ends the hex escape.
  const Line lines[] = {
      {3, ""},
      {4, " **** MISSILE CONTROLS FOR ORN7 ****"},
      {6, "  YOU CONTROL THE TARGET AREA OF YOUR"},
      {7, "ABM'S THRU THE USE OF THE DIRECTIONAL"},
      {8, "KEYS:"},
      {9, ""},
      {10, "\x18  -RAISES SIGHTS"},
      {11, "\x19  -LOWERS SIGHTS"},
      {12, "\x1a  -MOVES SIGHTS TO RIGHT"},
      {13, "\x1b  -MOVES SIGHTS TO LEFT"},
      {14, "(Esc) -KEY LAUNCHES MISSILES"},
      {23, "    PRESS ANY KEY TO BEGIN....GOOD LUCK!"},
      {24, ""},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.row);
    EXPECT_EQ(textRow(d, l.row), rowOf(1, l.text));
  }
  // The keys blink red, their descriptions are white.
  for (int row = 10; row <= 13; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(d.cells[row - 1][0].fg, 20);
    EXPECT_EQ(d.cells[row - 1][1].fg, 7);
  }
  // "(Esc)" fills columns 1 to 5 of row 14, and the colour is back to white from column 6.
  for (int column = 1; column <= 5; ++column) EXPECT_EQ(d.cells[13][column - 1].fg, 20);
  EXPECT_EQ(d.cells[13][5].fg, 7);
  // The 40 characters of the closing prompt fill row 23 exactly, which leaves the cursor at the
  // start of row 24.
  EXPECT_EQ(d.row, 24);
  EXPECT_EQ(d.column, 1);
  EXPECT_EQ(d.mode, ScreenMode::kText);
  EXPECT_EQ(d.width, 40);
}

// The prompt offers 3 to 9, yet 1 and 2 are taken as well.
TEST(BriefingChoice, TakesTheFirstDigitOneToNineAndDropsEveryOtherKey) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    Integer size;
  };
  const Case cases[] = {
      {"seven after the refused keys",
       {k::ch('0'), k::ch('a'), k::ch('Y'), k::kUp, k::kLeft, k::kEsc, k::kEnter, k::kF1,
        k::ch('-'), k::ch(' '), k::ch('7')},
       7},
      {"one", {k::ch('1')}, 1},
      {"two", {k::ch('2')}, 2},
      {"six", {k::ch('6')}, 6},
      {"nine", {k::ch('9')}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.platform.screen.setScreenMode(0, 1);
    r.typeAt(kChoiceMs, c.keys);
    r.typeAt(kGoMs, " ");
    showBriefing(r.game);
    EXPECT_EQ(r.game.state.warheadSize, c.size);
    // An empty queue shows that the refused keys were used up at the prompt and that the space
    // passed the controls screen.
    EXPECT_TRUE(r.platform.keyQueue.empty());
  }
}

TEST_F(Briefing, RefusedKeysAloneKeepThePromptWaiting) {
  // A size set beforehand shows that refused keys leave the state untouched.
  rig.game.state.warheadSize = 4;
  rig.typeAt(kChoiceMs, {k::ch('0'), k::kDown, k::ch('n')});
  EXPECT_THROW(run(), OutOfKeys);
  EXPECT_EQ(rig.game.state.warheadSize, 4);
}

TEST_F(Briefing, ADigitTypedWhileTheTextIsDrawnIsFlushed) {
  // Typed at once: it is in the queue before the prompt, and lost there.
  rig.typeAt(0, "9");
  // Were the early 9 kept, it would be the size and this 5 would merely pass the controls screen.
  rig.typeAt(kChoiceMs, "5");
  rig.typeAt(kGoMs, " ");
  run();
  EXPECT_EQ(rig.game.state.warheadSize, 5);
}

TEST_F(Briefing, TwoQuickDigitsPassTheControlsScreen) {
  // The second digit is the key the controls screen waits for: no third key is needed.
  rig.typeAt(kChoiceMs, "38");
  // Nothing is scheduled at kGoMs, so a flush after the choice would lose the 8 and end in
  // OutOfKeys.
  EXPECT_NO_THROW(run());
  EXPECT_EQ(rig.game.state.warheadSize, 3);
  EXPECT_TRUE(rig.platform.keyQueue.empty());
}

TEST_F(Briefing, AfterAVictoryTheGraphicsScreenGivesWayToText) {
  // Replaces the text mode set by the fixture, so the briefing itself has to switch back.
  rig.platform.screen.setScreenMode(1, 0);
  rig.typeAt(kChoiceMs, "6");
  rig.typeAt(kGoMs, " ");
  run();
  const Display& d = rig.host.waits.front();
  EXPECT_EQ(d.mode, ScreenMode::kText);
  EXPECT_EQ(d.width, 40);
  EXPECT_EQ(textAt(d, 1, 10, 22), "SKYWARD-SHIELD-COMMAND");
  EXPECT_EQ(rig.game.state.warheadSize, 6);
}

}  // namespace
}  // namespace skyward
