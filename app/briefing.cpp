// The briefing: title and mission, the choice of warhead size, then the controls until a key.
#include <array>

#include "app/screens.h"
#include "platform/key_queue.h"

namespace skyward {
namespace {

struct Line {
  int row, column;
  int color;  // 0: the colour stays as it is
  const char* text;
};

// The colour is set after the locate of rows 1, 2, 4 and 21, and back to 7 after row 21.
constexpr std::array<Line, 18> kMission = {{
    {1, 10, 21, "SKYWARD-SHIELD-COMMAND"},
    {2, 16, 5, "BY UX QUILM"},
    {4, 5, 7, "You are the commander of an"},
    {5, 3, 0, "anti-ballistic missile defense system."},
    {6, 3, 0, "Your mission is to defend the AXO"},
    {7, 3, 0, "East coast sites from the enemy."},
    {9, 5, 0, "The enemy has 12 missiles to fire"},
    {10, 3, 0, "at your 6 locations.  Your missiles"},
    {11, 3, 0, "will destroy his if within range."},
    {12, 3, 0, "You may choose the megatonnage of"},
    {13, 3, 0, "your missiles, but will get a higher"},
    {14, 3, 0, "score with smaller warhead sizes."},
    {15, 3, 0, "The ememy does have MIRV capability."},
    {18, 3, 0, "WHAT SIZE (3-9) WARHEAD DO YOU WANT?:"},
    {20, 3, 0, "       3=SMALL (EXPERT)"},
    {21, 3, 2, "       4=NORMAL(GOOD)"},
    {22, 3, 0, "       5=BIG   (BEGINNER)"},
    {23, 3, 0, "       9=WOW!  (CHICKEN)"},
}};

struct Control {
  int code;  // the arrow glyph
  const char* description;
};

constexpr std::array<Control, 4> kArrows = {{
    {24, "  -RAISES SIGHTS"},
    {25, "  -LOWERS SIGHTS"},
    {26, "  -MOVES SIGHTS TO RIGHT"},
    {27, "  -MOVES SIGHTS TO LEFT"},
}};

constexpr int kKeyColor = 20;  // blinking red
constexpr int kTextColor = 7;

void chooseWarhead(Game& g) {
  DataArea& data = g.platform.dataArea;
  // Copying the queue's tail to its head empties it: keys typed while the text was drawn are lost.
  data.poke(KeyQueue::kHeadByte, data.peek(KeyQueue::kTailByte));
  // QUIRK: any digit 1 to 9 is taken, though the prompt names 3 to 9; 0, letters and arrows are
  // dropped.
  for (;;) {
    const Text key = g.platform.keys.inkey();
    const double value = g.platform.text.textValue(key);
    if (value > 0) {
      g.state.warheadSize = static_cast<Integer>(roundHalfAway(value));
      return;
    }
  }
}

void showControls(Game& g) {
  Screen& sc = g.platform.screen;
  sc.clearScreen();
  sc.locate(3, 18);
  sc.setScreenMode(0, 1);
  // 36 characters do not fit in the 23 columns left on row 3: the heading starts row 4.
  sc.printText(" **** MISSILE CONTROLS FOR ORN7 ****", true);
  sc.locate(6, 3);
  sc.printText("YOU CONTROL THE TARGET AREA OF YOUR", true);
  sc.printText("ABM'S THRU THE USE OF THE DIRECTIONAL", true);
  sc.printText("KEYS:", true);
  sc.printText("", true);
  for (const Control& c : kArrows) {
    sc.setColor(kKeyColor);
    sc.printText(g.platform.text.charText(c.code), false);
    sc.setColor(kTextColor);
    sc.printText(c.description, true);
  }
  sc.setColor(kKeyColor);
  sc.printText("(Esc)", false);
  sc.setColor(kTextColor);
  sc.printText(" -KEY LAUNCHES MISSILES", true);
  sc.locate(23, 5);
  sc.printText("PRESS ANY KEY TO BEGIN....GOOD LUCK!", false);
  // Not flushed first: a second digit typed at the prompt passes this screen at once.
  g.platform.keys.waitKey();
}

}  // namespace

void showBriefing(Game& g) {
  Screen& sc = g.platform.screen;
  sc.setScreenMode(0, 1);
  sc.setColor(1, 0);
  sc.setWidth(40);
  sc.hideKeyLine();
  sc.clearScreen();

  for (const Line& line : kMission) {
    sc.locate(line.row, line.column);
    if (line.color != 0) sc.setColor(line.color);
    sc.printText(line.text, true);
    if (line.row == 21) sc.setColor(kTextColor);
  }

  chooseWarhead(g);
  showControls(g);
}

}  // namespace skyward
