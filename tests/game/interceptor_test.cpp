// The interceptor: its track, the ten steps of the burst, the wipe and the kill test.
#include "game/interceptor.h"

#include <gtest/gtest.h>

#include "tests/game/game_fixture.h"

namespace skyward {
namespace {

using gametest::GameFixture;

// A burst about to end at the given centre: the next growBurst is its last step.
void lastStepAt(GameFixture& f, Real x, Real y) {
  f.g.state.burstActive = 1;
  f.g.state.burstRadius = 10;
  f.g.state.burstX = x;
  f.g.state.burstY = y;
}

TEST(KillTest, ReachIsABoxOneNarrowerVertically) {
  struct Case {
    Real dx, dy;
    SlotState state;
    bool hit;
  };
  // warheadSize 5: less than 6 to either side, less than 5 above or below.
  const Case cases[] = {
      {0, 0, SlotInFlight, true},        {5.9f, 0, SlotInFlight, true},
      {-5.9f, 4.9f, SlotInFlight, true}, {6, 0, SlotInFlight, false},
      {-6, 0, SlotInFlight, false},      {0, 5, SlotInFlight, false},
      {0, -5, SlotInFlight, false},      {0, 4.99f, SlotInFlight, true},
      {0, 0, SlotGone, false},           {0, 0, SlotWaiting, true},  // only gone slots are skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy << " state " << c.state);
    GameFixture f;
    f.quietField();
    f.g.state.warheadSize = 5;
    EnemyMissile& m = f.flying(4, 100 + c.dx, 80 + c.dy, 0, 1);
    m.state = c.state;
    lastStepAt(f, 100, 80);
    growBurst(f.g);
    EXPECT_EQ(m.state == static_cast<Real>(SlotGone), c.hit || c.state == SlotGone);
    EXPECT_EQ(f.g.state.score, c.hit ? 5 : 0);
  }
}

TEST(KillTest, OnlyTheFirstSlotInReachFallsAndScoresTenLessTheSize) {
  for (const Integer size : {Integer{3}, Integer{9}}) {
    SCOPED_TRACE(size);
    GameFixture f;
    f.quietField();
    f.g.state.warheadSize = size;
    f.g.state.score = 20;
    f.flying(3, 101, 81, 0, 0);
    f.flying(7, 99, 80, 0, 0);
    lastStepAt(f, 100, 80);
    growBurst(f.g);
    EXPECT_EQ(f.g.state.missiles[3].state, SlotGone);
    EXPECT_EQ(f.g.state.missiles[7].state, SlotInFlight);
    EXPECT_EQ(f.g.state.score, static_cast<Real>(20 + 10 - size));
    ASSERT_EQ(f.log.kills.size(), 1u);
    EXPECT_EQ(f.log.kills[0].first, 3);
    EXPECT_EQ(f.log.kills[0].second, f.g.state.score);
    EXPECT_EQ(f.p.speaker.settings().length, 16);  // the kill tune was played
    EXPECT_EQ(f.p.speaker.settings().octave, 0);
  }
}

TEST(KillTest, KillWipesTheMissilesTrail) {
  GameFixture f;
  f.quietField();
  f.g.state.warheadSize = 5;
  EnemyMissile& m = f.flying(2, 100, 80, 0, 0);
  m.originX = 60;
  m.originY = 0;
  f.p.screen.moveTo(60, 0);
  f.p.screen.lineTo(100, 80, 3);
  lastStepAt(f, 100, 80);
  growBurst(f.g);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(f.pixel(x, y), 0) << x << "," << y;
}

TEST(Interceptor, BurstGrowsForTenFramesThenWipesItsBox) {
  GameFixture f;
  f.quietField();
  f.g.state.warheadSize = 5;
  f.g.state.sightsX = 90;
  f.g.state.sightsY = 40;
  f.g.state.aimX = 90;
  f.g.state.aimY = 40;
  f.g.state.launchRequested = 1;
  f.p.screen.getSprite(0, 0, 20, 20, std::span<std::uint8_t>(f.g.state.sightsSprite));  // blank
  // Something under the box and just outside it.
  f.p.screen.moveTo(70, 30);
  f.p.screen.fillBox(130, 70, 1);

  fireInterceptor(f.g);
  EXPECT_EQ(f.g.state.launchRequested, 0);
  EXPECT_EQ(f.g.state.burstX, 100);
  EXPECT_EQ(f.g.state.burstY, 50);
  EXPECT_EQ(f.g.state.sightsX, 158);  // parked over the battery
  EXPECT_EQ(f.g.state.sightsY, 150);
  EXPECT_EQ(f.g.state.aimX, 90);
  EXPECT_EQ(f.g.state.burstRadius, 2);  // the first step comes with the firing
  EXPECT_EQ(f.pixel(102, 50), 2);
  EXPECT_EQ(f.pixel(168, 160), 3);  // the track starts at the battery

  int steps = 1;
  while (f.g.state.burstActive == 1) {
    growBurst(f.g);
    ++steps;
    if (f.g.state.burstActive == 1) {
      EXPECT_EQ(f.pixel(100 + steps + 1, 50), 2);
    }
  }
  EXPECT_EQ(steps, 10);
  EXPECT_EQ(f.g.state.burstRadius, 11);

  for (int y = 40; y <= 60; ++y)
    for (int x = 89; x <= 111; ++x) ASSERT_EQ(f.pixel(x, y), 0) << x << "," << y;
  EXPECT_EQ(f.pixel(88, 50), 1);
  EXPECT_EQ(f.pixel(112, 50), 1);
  EXPECT_EQ(f.pixel(100, 39), 1);
  EXPECT_EQ(f.pixel(100, 61), 1);
  for (int y = 71; y <= 160; ++y)  // the track is wiped
    for (int x = 100; x <= 170; ++x) ASSERT_EQ(f.pixel(x, y), 0) << x << "," << y;
}

TEST(Interceptor, FiringMovesTheSightsPictureToTheBattery) {
  GameFixture f;
  f.quietField();
  f.g.state.sightsSprite = {};
  // A 1 by 1 capture of a pixel of colour 3: width in bits 2, height 1, then the row.
  f.p.screen.plot(5, 5, 3);
  f.p.screen.getSprite(5, 5, 5, 5, std::span<std::uint8_t>(f.g.state.sightsSprite));
  f.p.screen.plot(5, 5, 0);
  f.g.state.sightsX = 20;
  f.g.state.sightsY = 30;
  f.p.screen.putSprite(20, 30, std::span<const std::uint8_t>(f.g.state.sightsSprite), -1);
  f.g.state.launchRequested = 1;
  fireInterceptor(f.g);
  EXPECT_EQ(f.pixel(20, 30), 0);
  EXPECT_EQ(f.pixel(158, 150), 3);
}

}  // namespace
}  // namespace skyward
