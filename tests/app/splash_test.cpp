// The splash: the logo's faces, the six blinking delay phases and what stands at the return.
#include <gtest/gtest.h>

#include "app/program.h"
#include "app/screens.h"
#include "tests/app/rig.h"

namespace skyward {
namespace {

using testing::graphicsRow;
using testing::Rig;
using testing::rowOf;

// What one setColor call costs on the graphics screen, measured on a platform of its own.
Cycles setColorCost() {
  Rig r;
  r.platform.screen.setScreenMode(1, 0);
  const Cycles before = r.platform.clock.now();
  r.platform.screen.setColor(0, 1);
  return r.platform.clock.now() - before;
}

struct PaletteRun {
  int calls;
  int palette;
};

TEST(Splash, BlinksInSixDelayPhasesOfThreeHundredPaletteCalls) {
  const Cycles cost = setColorCost();
  Rig rig;
  // Every operation charges the clock once when its work is done: runs of charges of a setColor's
  // cost, with the palette each one left, are the delay phases.
  std::vector<PaletteRun> runs;
  bool inRun = false;
  rig.platform.clock.addListener([&](Cycles before, Cycles after) {
    const bool isSetColor = after - before == cost;
    if (isSetColor) {
      const int palette = rig.platform.screen.display().palette;
      if (!inRun || runs.back().palette != palette) runs.push_back({0, palette});
      ++runs.back().calls;
    }
    inRun = isSetColor;
  });
  showSplash(rig.game);

  std::vector<PaletteRun> phases;
  for (const PaletteRun& r : runs) {
    if (r.calls > 1) phases.push_back(r);
  }
  ASSERT_EQ(phases.size(), 6u);
  for (std::size_t i = 0; i < phases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(phases[i].calls, 300);
    EXPECT_EQ(phases[i].palette, i % 2 == 0 ? 0 : 1);
  }
}

TEST(Splash, ReturnsWithTheGreetingOnPaletteOne) {
  Rig rig;
  showSplash(rig.game);
  const Display& d = rig.screen();
  EXPECT_EQ(d.mode, ScreenMode::kGraphics);
  EXPECT_EQ(d.palette, 1);
  EXPECT_EQ(d.graphicsBackground, 0);
  EXPECT_EQ(graphicsRow(d, 2).substr(7, 11), std::string(11, ' '));
  EXPECT_EQ(graphicsRow(d, 23).substr(24, 11), "\x01  ENJOY! \x01");
}

TEST(Splash, FillsEachFaceWithItsColour) {
  Rig rig;
  showSplash(rig.game);
  struct Face {
    int x, y, value;
  };
  // The bar, the frames' faces and the small top face; the area outside the logo stays 0.
  const Face faces[] = {{140, 100, 3}, {160, 100, 1}, {100, 70, 1},  {150, 150, 1}, {200, 70, 1},
                        {100, 150, 1}, {40, 100, 3},  {240, 100, 3}, {65, 100, 2},  {260, 100, 2},
                        {195, 20, 2},  {310, 190, 0}, {5, 5, 0}};
  for (const Face& f : faces) {
    SCOPED_TRACE(::testing::Message() << f.x << "," << f.y);
    EXPECT_EQ(rig.screen().pixels[f.y][f.x], f.value);
  }
  // Points at y 200 are drawn on the bottom row.
  EXPECT_EQ(rig.screen().pixels[199][90], 3);
}

TEST(Splash, AKeyTypedDuringItReachesTheHandicapPrompt) {
  Rig rig;
  rig.typeAt(200, "5");
  showSplash(rig.game);
  EXPECT_EQ(rig.platform.keyQueue.size(), 1);
  // The rest of the entry comes later, at the prompt.
  rig.typeAt(rig.platform.clock.now() / kTimerHz * 1000 + 60000, "\r");
  rig.platform.screen.clearScreen();
  rig.platform.screen.setScreenMode(0, 1);
  askHandicap(rig.game);
  EXPECT_EQ(rig.game.state.handicap, 5);
}

}  // namespace
}  // namespace skyward
