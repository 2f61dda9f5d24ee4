// The program's course: the colour display forced, the opening screens, then game after game.
#include "app/program.h"

#include <cstdint>
#include <optional>

#include "app/screens.h"
#include "game/battlefield.h"
#include "game/frame_loop.h"
#include "platform/error.h"

namespace skyward {

void forceColorAdapter(Game& g) {
  Screen& sc = g.platform.screen;
  // Bits 5 and 4 of the equipment byte name the display used at start: 10 is the 80-column
  // colour display, so every later change of mode lands there.
  DataArea& data = g.platform.dataArea;
  const std::uint8_t equipment = data.peek(KeyQueue::kEquipmentByte);
  data.poke(KeyQueue::kEquipmentByte, static_cast<std::uint8_t>((equipment & 0xCF) | 0x20));
  // Row and column stay; a two-line underline cursor.
  sc.locate(std::nullopt, std::nullopt, 1, 6, 7);
  // Flag omitted: the last one given, 0 at the start (grey shades; the splash replaces it).
  sc.setScreenMode(0);
  sc.setWidth(40);
}

void askHandicap(Game& g) {
  Screen& sc = g.platform.screen;
  sc.locate(3, 10);
  sc.printText("Before we begin....", true);
  sc.locate(23, 30);
  sc.setColor(1);
  sc.printText("JQV 7/82", false);
  sc.setColor(7);
  sc.locate(6, 3);
  sc.setColor(14);
  sc.printText("ENEMY ROCKET PERFORMANCE HANDICAP:", true);
  sc.setColor(7);
  sc.printText("", true);
  sc.locate(8, 1);
  sc.printText("  0=MISSION-IMPOSSIBLE  1=VERY FAST", true);
  sc.printText("", true);
  sc.locate(10, 1);
  sc.printText("  2=EXPERT            ", false);
  sc.locate(10, 23);
  sc.setColor(2);
  sc.printText("  3=NORMAL", true);
  sc.printText("", true);
  sc.setColor(7);
  sc.locate(12, 1);
  // QUIRK: taken as typed: no range check, a negative handicap plays like 0.
  g.state.handicap = sc.inputNumber("  4=PRACTICE            5=JUNIOR   ");
}

void endProgram(Game& g) {
  g.platform.screen.clearScreen();
  throw ProgramEnded{};
}

void runProgram(Game& g) {
  forceColorAdapter(g);
  g.platform.screen.hideKeyLine();
  g.state.burstActive = 0;
  showSplash(g);
  g.platform.screen.clearScreen();
  g.platform.screen.setScreenMode(0, 1);
  askHandicap(g);
  showBriefing(g);
  for (;;) {
    startNewGame(g);
    const GameOutcome result = runFrameLoop(g);
    // The score as play left it: the victory screen adds its 50-point bonus only afterwards.
    g.events().outcome(result, g.state.score);
    if (result == GameOutcome::Defeat) {
      showDefeatScreen(g);
    } else {
      showVictoryScreen(g);
    }
  }
}

}  // namespace skyward
