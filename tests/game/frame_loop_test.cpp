// The frame loop: the sights and their limits, one key per frame, the launch and the three courses
// of a frame.
#include "game/frame_loop.h"

#include <gtest/gtest.h>

#include "game/battlefield.h"
#include "tests/game/game_fixture.h"

namespace skyward {
namespace {

using gametest::GameFixture;

// A field where the enemy sits every frame out and nothing flies.
struct FrameFixture : GameFixture {
  FrameFixture() {
    quietField();
    g.state.handicap = 30000;
    g.state.warheadSize = 5;
    controls = controlList(g);
    // A blank 21 by 21 picture, as large as the sights.
    p.screen.getSprite(0, 0, 20, 20, std::span<std::uint8_t>(g.state.sightsSprite));
  }
  std::optional<GameOutcome> frame() { return runFrame(g, controls); }
  Text controls;
};

constexpr std::uint8_t kNone = 0;

TEST(FrameLoop, KeysMoveTheAimWithinItsLimits) {
  struct Case {
    const char* name;
    Real x, y;
    std::uint8_t ch, scan;
    Real toX, toY;
    int launch;
  };
  const Case cases[] = {
      {"up arrow", 100, 50, kNone, scan::kUp, 100, 40, 0},
      {"up from 10 stops at 1", 100, 10, kNone, scan::kUp, 100, 1, 0},
      {"up from 0 gives 1", 100, 0, kNone, scan::kUp, 100, 1, 0},
      {"down from 0 gives 10", 100, 0, kNone, scan::kDown, 100, 10, 0},
      {"down from 1 gives 11", 100, 1, kNone, scan::kDown, 100, 11, 0},
      {"down from 141 stops at 150", 100, 141, kNone, scan::kDown, 100, 150, 0},
      {"right from 290 stops at 298", 290, 50, kNone, scan::kRight, 298, 50, 0},
      {"right from 298 stays", 298, 50, kNone, scan::kRight, 298, 50, 0},
      {"left from 10 stops at 5", 10, 50, kNone, scan::kLeft, 5, 50, 0},
      {"left from 5 stays", 5, 50, kNone, scan::kLeft, 5, 50, 0},
      {"right from 5 gives 15", 5, 50, kNone, scan::kRight, 15, 50, 0},
      {"capital H is up", 100, 50, 'H', 35, 100, 40, 0},
      {"capital P is down", 100, 50, 'P', 25, 100, 60, 0},
      {"capital M is right", 100, 50, 'M', 50, 110, 50, 0},
      {"capital K is left", 100, 50, 'K', 37, 90, 50, 0},
      {"lower-case h does nothing", 100, 50, 'h', 35, 100, 50, 0},
      {"another key does nothing", 100, 50, 'x', 45, 100, 50, 0},
      {"Esc fires", 100, 50, 27, scan::kEsc, 100, 50, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameFixture f;
    f.g.state.aimX = c.x;
    f.g.state.aimY = c.y;
    f.g.state.sightsX = c.x;
    f.g.state.sightsY = c.y;
    f.type(c.ch, c.scan);
    EXPECT_EQ(f.frame(), std::nullopt);
    EXPECT_EQ(f.g.state.aimX, c.toX);
    EXPECT_EQ(f.g.state.aimY, c.toY);
    EXPECT_EQ(f.g.state.burstActive, c.launch);
    if (c.launch == 0) {
      EXPECT_EQ(f.g.state.sightsX, c.toX);
      EXPECT_EQ(f.g.state.sightsY, c.toY);
    } else {
      EXPECT_EQ(f.g.state.burstX, c.toX + 10);  // fired at the sights as just drawn
      EXPECT_EQ(f.g.state.burstY, c.toY + 10);
    }
  }
}

TEST(FrameLoop, OnlyTheFirstOfSeveralKeysActsAndTheRestAreLost) {
  FrameFixture f;
  f.g.state.aimX = f.g.state.sightsX = 100;
  f.g.state.aimY = f.g.state.sightsY = 50;
  f.type(kNone, scan::kRight);
  f.type(kNone, scan::kRight);
  f.type(27, scan::kEsc);
  f.frame();
  EXPECT_EQ(f.g.state.aimX, 110);
  EXPECT_EQ(f.g.state.burstActive, 0);
  EXPECT_TRUE(f.p.keyQueue.empty());
  f.frame();
  EXPECT_EQ(f.g.state.aimX, 110);
}

TEST(FrameLoop, SightsAreErasedAndDrawnEveryAimingFrame) {
  FrameFixture f;
  f.p.screen.plot(0, 0, 3);
  f.p.screen.getSprite(0, 0, 0, 0, std::span<std::uint8_t>(f.g.state.sightsSprite));
  f.p.screen.plot(0, 0, 0);
  f.g.state.sightsX = 120;
  f.g.state.sightsY = 100;
  f.p.screen.putSprite(120, 100, std::span<const std::uint8_t>(f.g.state.sightsSprite), -1);
  f.g.state.aimX = 100;
  f.g.state.aimY = 0;  // the first frame of a run's first game
  f.frame();
  EXPECT_EQ(f.pixel(120, 100), 0);
  EXPECT_EQ(f.pixel(100, 0), 3);
  f.frame();  // nothing moved: erased and drawn again at the same place
  EXPECT_EQ(f.pixel(100, 0), 3);
}

TEST(FrameLoop, KeysWaitWhileABurstGrowsAndTheFirstActsAfterIt) {
  FrameFixture f;
  f.g.state.aimX = f.g.state.sightsX = 100;
  f.g.state.aimY = f.g.state.sightsY = 50;
  f.type(27, scan::kEsc);
  f.frame();
  ASSERT_EQ(f.g.state.burstActive, 1);
  f.type(27, scan::kEsc);
  f.type(kNone, scan::kLeft);
  int burstFrames = 1;
  while (f.g.state.burstActive == 1) {
    f.frame();
    ++burstFrames;
    EXPECT_EQ(f.p.keyQueue.size(), 2);  // not read while the burst grows
    EXPECT_EQ(f.g.state.sightsX, 158);
  }
  EXPECT_EQ(burstFrames, 10);
  f.frame();  // Esc fires at once; the left arrow is lost
  EXPECT_EQ(f.g.state.burstActive, 1);
  EXPECT_EQ(f.g.state.burstX, 110);
  EXPECT_EQ(f.g.state.aimX, 100);
  EXPECT_TRUE(f.p.keyQueue.empty());
}

TEST(FrameLoop, EnemyTakesItsShareInEveryCourseOfFrame) {
  FrameFixture f;
  f.g.state.handicap = 0;
  f.g.state.aimX = f.g.state.sightsX = 100;
  f.g.state.aimY = f.g.state.sightsY = 50;
  EnemyMissile& m = f.flying(0, 300, 0, 0, 5);
  f.steerNextRnd(false);
  f.frame();  // aiming
  f.type(27, scan::kEsc);
  f.steerNextRnd(false);
  f.frame();  // launch
  f.steerNextRnd(false);
  f.frame();  // burst
  EXPECT_EQ(m.y, 3);
}

TEST(FrameLoop, RunsUntilTheEnemyDecidesTheGameAndTellsEachFrame) {
  FrameFixture f;
  f.g.state.handicap = 2;
  f.g.state.launchesLeft = 0;
  f.g.state.aimX = f.g.state.sightsX = 100;
  f.g.state.aimY = f.g.state.sightsY = 50;
  EXPECT_EQ(runFrameLoop(f.g), GameOutcome::Victory);
  EXPECT_EQ(f.log.frames, 3);  // the enemy sat out two frames
}

}  // namespace
}  // namespace skyward

namespace skyward {
namespace {

TEST(FrameLoop, UndefendedGameEndsInDefeatWithTheSalvoLaunchedInSlotOrder) {
  gametest::GameFixture f;
  f.g.state.warheadSize = 5;
  startNewGame(f.g);
  f.p.clock.setDeadline(cyclesFromMs(3'600'000));  // an hour of play at the very most
  EXPECT_EQ(runFrameLoop(f.g), GameOutcome::Defeat);
  for (std::size_t i = 0; i < f.log.launches.size(); ++i) EXPECT_EQ(f.log.launches[i], int(i));
  EXPECT_EQ(f.log.splits.size(), 1u);
  EXPECT_GT(f.log.frames, 160);  // no salvo missile lands before its 160th step
  std::array<bool, 6> lost{};
  for (const auto& [slot, city] : f.log.groundBursts) lost[city] = true;
  EXPECT_EQ(lost, (std::array<bool, 6>{true, true, true, true, true, true}));
  for (const City& c : f.g.state.cities) EXPECT_EQ(c.alive, 0);
}

}  // namespace
}  // namespace skyward
