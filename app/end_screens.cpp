// The defeat and victory screens: the scores of the game and of the run, and whether to go on.
#include "app/program.h"
#include "app/screens.h"

namespace skyward {
namespace {

// The answers are compared as texts, both cases each time, as typed keys come.
bool isAnswer(Game& g, const Text& key, const char* upper, const char* lower) {
  const bool isUpper = g.platform.text.compareText(key, upper) == 0;
  const bool isLower = g.platform.text.compareText(key, lower) == 0;
  return isUpper || isLower;
}

void raiseHighScore(Game& g) {
  if (g.state.score > g.state.highScore) g.state.highScore = g.state.score;
}

}  // namespace

void showDefeatScreen(Game& g) {
  Screen& sc = g.platform.screen;
  sc.clearScreen();
  sc.setColor(4, 7);  // white on red: an odd palette number is palette 1
  sc.locate(6, 9);
  sc.printText("YOU SHOULD BE DEMOTED!", true);
  sc.locate(10, 5);
  sc.printText("ALL CITIES HAVE BEEN DESTROYED", true);
  sc.locate(15, 6);
  sc.printText("YOUR SCORE IS ", false);
  sc.printText(g.state.score, false);
  sc.printText(" POINTS.", true);
  raiseHighScore(g);
  sc.locate(17, 2);
  sc.printText("THE HIGHEST SCORE TODAY IS ", false);
  sc.printText(g.state.highScore, false);
  // From a highest score of 100 on this no longer fits on the row and starts the next one.
  sc.printText(" POINTS.", true);
  sc.locate(24, 5);
  // QUIRK: the line end on row 24 scrolls every text of the screen up one row.
  sc.printText("DO YOU WISH TO PLAY AGAIN (Y/N)?", true);

  // Not flushed: a key typed in the last moments of play is the first one read.
  for (;;) {
    const Text key = g.platform.keys.inkey();
    if (isAnswer(g, key, "Y", "y")) return;
    if (isAnswer(g, key, "N", "n")) endProgram(g);
  }
}

void showVictoryScreen(Game& g) {
  Screen& sc = g.platform.screen;
  Integer citiesLeft = 0;
  for (const City& city : g.state.cities)
    citiesLeft = static_cast<Integer>(citiesLeft + city.alive);

  sc.clearScreen();
  sc.setColor(9, 7);  // light blue: a bright palette 1
  // Background mode: the screen is drawn and the keys read while the tune plays.
  g.platform.speaker.playMusic("MBCDEFAB");
  sc.locate(4, 11);
  sc.printText(" CONGRATULATIONS! ", true);
  sc.locate(8, 5);
  sc.printText(" YOU HAVE WON THE BATTLE..", true);
  sc.locate(10, 5);
  sc.printText(citiesLeft, false);
  sc.printText(" AXO LOCATIONS REMAIN", true);
  g.state.score += 50;  // the victory bonus counts as this game's score
  raiseHighScore(g);
  sc.locate(12, 5);
  sc.printText("YOUR SCORE IS :", false);
  sc.printText(g.state.score, true);
  sc.locate(13, 5);
  sc.printText("THE HIGHEST SCORE IS:", false);
  sc.printText(g.state.highScore, false);
  sc.printText(" POINTS", true);
  // Worked out in a wider type: the lowest 16-bit handicap must not wrap round to the highest.
  const int eased = g.state.handicap - 1;
  g.state.handicap = static_cast<Integer>(eased < 0 ? 0 : eased);
  sc.locate(19, 5);
  sc.printText("THE ENEMY'S WARHEAD PERFORMANCE ", true);
  sc.printText("      IS NOW ", false);
  sc.printText(g.state.handicap, true);
  sc.locate(22, 5);
  sc.printText("DO YOU WISH TO PLAY AGAIN (Y/N)", true);

  for (;;) {
    const Text key = g.platform.keys.inkey();
    if (isAnswer(g, key, "N", "n")) endProgram(g);
    if (isAnswer(g, key, "Y", "y")) break;
  }

  sc.locate(23, 5);
  // QUIRK: fills row 23 to column 40; the line end then scrolls the whole screen up one row.
  sc.printText(" CHANGE YOU WARHEAD SIZE? (Y/N)     ", true);
  for (;;) {
    const Text key = g.platform.keys.inkey();
    if (isAnswer(g, key, "N", "n")) return;
    if (isAnswer(g, key, "Y", "y")) {
      showBriefing(g);
      return;
    }
  }
}

}  // namespace skyward
