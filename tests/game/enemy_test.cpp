// The enemy: the salvo, the pace, the pass, the split, the launches and the ground bursts.
#include "game/enemy.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/battlefield.h"
#include "tests/game/game_fixture.h"

namespace skyward {
namespace {

using gametest::GameFixture;

TEST(ArmSalvo, AimsTwoMissilesAtEachCityAndLaunchesSlotZero) {
  for (const int seed : {0, 17, 59}) {
    SCOPED_TRACE(seed);
    GameFixture f;
    f.quietField();
    f.p.rng.randomize(static_cast<Integer>(seed));
    f.flying(13, 40, 90, 0.5f, 2);
    const EnemyMissile child = f.g.state.missiles[13];
    Clock scratch;
    Random twin(scratch);
    twin.randomize(static_cast<Integer>(seed));

    armSalvo(f.g);

    const auto& s = f.g.state;
    for (int slot = 0; slot < 12; ++slot) {
      SCOPED_TRACE(slot);
      const EnemyMissile& m = s.missiles[slot];
      EXPECT_EQ(m.state, slot == 0 ? SlotInFlight : SlotWaiting);
      EXPECT_EQ(m.targetCity, static_cast<Real>(slot % 6));
      EXPECT_EQ(m.originX, 20 + std::floor(twin.rnd() * 280.0f));  // one draw per slot, in order
      EXPECT_GE(m.originX, 20);
      EXPECT_LE(m.originX, 299);
      EXPECT_EQ(m.x, m.originX);
      EXPECT_EQ(m.y, 0);
      EXPECT_EQ(m.originY, 0);
      EXPECT_EQ(m.dx, (static_cast<Real>(48 * (slot % 6) + 48) - m.originX) / 160.0f);
    }
    EXPECT_EQ(s.missiles[13].x, child.x);  // the split's slots are not armed
    EXPECT_EQ(s.missiles[13].state, SlotInFlight);
    EXPECT_EQ(s.launchesLeft, 16);
    EXPECT_EQ(f.log.launches, std::vector<int>{0});
  }
}

TEST(EnemyPhase, MovesOnlyEveryHandicapPlusOneFrames) {
  struct Case {
    Integer handicap;
    int steps;  // in 12 frames
  };
  for (const Case c : {Case{0, 12}, Case{-2, 12}, Case{1, 6}, Case{5, 2}}) {
    SCOPED_TRACE(c.handicap);
    GameFixture f;
    f.quietField();
    f.g.state.handicap = c.handicap;
    f.g.state.launchesLeft = 0;  // a launch attempt just prints
    f.flying(0, 100, 0, 0, 0);
    for (int frame = 0; frame < 12; ++frame) ASSERT_EQ(enemyPhase(f.g), std::nullopt);
    EXPECT_EQ(f.g.state.missiles[0].y, static_cast<Real>(c.steps));
  }
}

TEST(EnemyPhase, StepLeavesADotAtTheRoundedPosition) {
  GameFixture f;
  f.quietField();
  f.flying(3, 10, 20, 0.5f, 0);     // 10.5 rounds away from zero to 11
  f.flying(4, 200, 30, -0.25f, 3);  // 199.75 rounds to 200
  enemyPhase(f.g);
  EXPECT_EQ(f.g.state.missiles[3].x, 10.5f);
  EXPECT_EQ(f.g.state.missiles[3].y, 21);
  EXPECT_EQ(f.pixel(11, 21), 3);
  EXPECT_EQ(f.pixel(10, 21), 0);
  EXPECT_EQ(f.pixel(200, 31), 3);
}

TEST(EnemyPhase, FirstMissilePastSeventyTriggersTheSplitInTheSamePass) {
  GameFixture f;
  f.quietField();
  f.g.state.mirvState = MirvArmed;
  f.flying(2, 100, 70, 0, 5);
  f.flying(6, 150, 70, 0, 1);  // also reaches 71, later in the pass
  const auto rngBefore = f.p.rng.state();
  EXPECT_EQ(enemyPhase(f.g), std::nullopt);

  EXPECT_EQ(f.g.state.mirvState, MirvSpent);
  EXPECT_EQ(f.tones(), std::vector<int>{50});  // one trigger tone
  ASSERT_EQ(f.log.splits.size(), 1u);
  EXPECT_EQ(f.log.splits[0].first, 2);
  EXPECT_EQ(f.p.rng.state(), rngBefore);  // no launch attempt in the frame of the split
  for (int k = 12; k < 16; ++k) {
    const EnemyMissile& c = f.g.state.missiles[k];
    EXPECT_EQ(c.y, 71);  // at the parent's point, not yet stepped
    EXPECT_EQ(c.originY, 71);
    EXPECT_EQ(c.x, 100);
  }
}

// Kept on purpose: the split test follows the ground burst of the same slot, so a warhead carried
// over from a lost game that lands before anything else passes y = 70 splits although it is gone.
TEST(Quirks, MissileThatHasJustBurstCanStillBeTheSplitsParent) {
  GameFixture f;
  f.quietField();
  f.g.state.mirvState = MirvArmed;
  f.flying(14, 144, 159, 0, 2);
  EXPECT_EQ(enemyPhase(f.g), std::nullopt);
  EXPECT_EQ(f.g.state.cities[2].alive, 0);
  ASSERT_EQ(f.log.splits.size(), 1u);
  EXPECT_EQ(f.log.splits[0].first, 14);
  EXPECT_EQ(f.log.splits[0].second, (std::array<int, 4>{4, 5, 0, 1}));
  EXPECT_EQ(f.g.state.missiles[12].y, 160);
  EXPECT_EQ(f.g.state.missiles[14].state, SlotInFlight);  // refilled as a child
  f.steerNextRnd(false);
  enemyPhase(f.g);  // every child bursts on its first step
  EXPECT_EQ(f.log.groundBursts.size(), 5u);
}

TEST(SplitMissile, ChildrenSkipTheParentsCityAndTheNextOne) {
  struct Case {
    int parentTarget;
    std::array<int, 4> children;
  };
  for (const Case c : {Case{5, {1, 2, 3, 4}}, Case{0, {2, 3, 4, 5}}, Case{3, {5, 0, 1, 2}}}) {
    SCOPED_TRACE(c.parentTarget);
    GameFixture f;
    f.quietField();
    f.flying(12, 1, 1, 0, 0);  // overwritten whatever it held
    f.flying(7, 130.5f, 80, 1, c.parentTarget);
    f.g.state.mirvState = MirvPending;
    f.g.state.mirvParent = 7;
    splitMissile(f.g);
    for (int n = 0; n < 4; ++n) {
      const EnemyMissile& child = f.g.state.missiles[12 + n];
      EXPECT_EQ(child.state, SlotInFlight);
      EXPECT_EQ(child.targetCity, static_cast<Real>(c.children[n]));
      EXPECT_EQ(child.originX, 130.5f);
      EXPECT_EQ(child.originY, 80);
      EXPECT_EQ(child.dx, (static_cast<Real>(48 * c.children[n] + 48) - 130.5f) / 90.0f);
    }
    EXPECT_EQ(f.g.state.missiles[7].x, 130.5f);  // the parent goes on
    EXPECT_EQ(f.g.state.missiles[7].state, SlotInFlight);
    EXPECT_EQ(f.g.state.mirvState, MirvSpent);
    EXPECT_EQ(f.log.splits.at(0).second, c.children);
  }
}

TEST(LaunchNext, LaunchesTheLowestWaitingSlotOnlyOnAHighDraw) {
  GameFixture f;
  f.quietField();
  for (int slot : {0, 3, 5, 12}) f.g.state.missiles[slot].state = SlotWaiting;

  f.steerNextRnd(false);
  launchNext(f.g);
  EXPECT_TRUE(f.log.launches.empty());

  f.steerNextRnd(true);
  launchNext(f.g);
  f.steerNextRnd(true);
  launchNext(f.g);
  EXPECT_EQ(f.log.launches, (std::vector<int>{3, 5}));  // slot 0 is never examined here
  EXPECT_EQ(f.g.state.missiles[0].state, SlotWaiting);
  EXPECT_EQ(f.g.state.missiles[12].state, SlotWaiting);
  EXPECT_EQ(f.g.state.launchesLeft, 16);
}

TEST(LaunchNext, NoneWaitingAnnouncesTheEndOfTheSalvoEveryTime) {
  GameFixture f;
  f.quietField();
  for (int round = 0; round < 2; ++round) {
    f.steerNextRnd(true);
    launchNext(f.g);
    EXPECT_EQ(f.g.state.launchesLeft, 0);
    EXPECT_EQ(f.p.screen.display().row, 2);  // written on row 1, then a line end
    EXPECT_EQ(f.p.screen.display().column, 1);
    f.p.screen.locate(10, 10);
  }
  EXPECT_EQ(f.log.allLaunchedCount, 1);
}

TEST(EnemyPhase, LaunchedSlotMakesItsFirstStepInTheNextPass) {
  GameFixture f;
  f.quietField();
  f.g.state.missiles[1] = EnemyMissile{SlotWaiting, 1, 60, 0, 0.25f, 60, 0};
  f.steerNextRnd(true);
  enemyPhase(f.g);
  EXPECT_EQ(f.g.state.missiles[1].state, SlotInFlight);
  EXPECT_EQ(f.g.state.missiles[1].y, 0);
  enemyPhase(f.g);
  EXPECT_EQ(f.g.state.missiles[1].y, 1);
}

TEST(EnemyPhase, VictoryOnlyWhenAllLaunchedAndNothingFlies) {
  struct Case {
    const char* name;
    Real launchesLeft;
    int waitingSlot;  // -1: none
    bool flying;
    bool victory;
  };
  const Case cases[] = {
      {"all done", 0, -1, false, true},
      {"waiting slots do not count as flying", 0, 4, false, true},
      {"one in flight", 0, -1, true, false},
      {"not yet announced", 16, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameFixture f;
    f.quietField();
    f.g.state.launchesLeft = c.launchesLeft;
    if (c.waitingSlot >= 0) f.g.state.missiles[c.waitingSlot].state = SlotWaiting;
    if (c.flying) f.flying(15, 50, 10, 0, 0);
    f.steerNextRnd(false);
    const auto outcome = enemyPhase(f.g);
    EXPECT_EQ(outcome == GameOutcome::Victory, c.victory);
  }
}

TEST(GroundBurst, PlaysThirtyOneRisingTonesAndDestroysTheTargetCity) {
  GameFixture f;
  f.quietField();
  // A split warhead lands short of its city's x, under city 2's neighbour: its target still falls.
  EnemyMissile& m = f.flying(14, 130, 71, 0.66f, 3);
  f.p.screen.moveTo(130, 71);
  f.p.screen.lineTo(150, 160, 3);  // its trail
  m.x = 150.4f;
  m.y = 160;
  f.p.screen.moveTo(100, 160);
  f.p.screen.lineTo(200, 160, 3);  // the ground under the impact

  EXPECT_TRUE(groundBurst(f.g, 14));

  std::vector<int> expected;
  for (int r = 6; r <= 36; ++r) expected.push_back(3 * r + 36);
  ASSERT_EQ(f.tones(), expected);
  EXPECT_EQ(f.tones().front(), 54);
  EXPECT_EQ(f.tones().back(), 144);
  EXPECT_EQ(f.g.state.cities[3].alive, 0);
  EXPECT_EQ(f.g.state.cities[2].alive, 1);
  EXPECT_EQ(m.state, SlotGone);
  for (int y = 60; y < 130; ++y)  // the trail is wiped, from its origin on
    for (int x = 120; x < 160; ++x) ASSERT_EQ(f.pixel(x, y), 0) << x << "," << y;
  EXPECT_EQ(f.pixel(150 + 31, 160), 0);  // rings of colour 0 reach radius 31
  EXPECT_EQ(f.pixel(150 - 31, 160), 0);
  EXPECT_EQ(f.pixel(150 + 32, 160), 3);
  EXPECT_EQ(f.log.groundBursts, (std::vector<std::pair<int, int>>{{14, 3}}));
}

TEST(GroundBurst, ReportsWhetherAnyCityStillStands) {
  struct Case {
    const char* name;
    std::array<Integer, 6> alive;
    int target;
    bool stands;
  };
  const Case cases[] = {
      {"others stand", {1, 1, 1, 1, 1, 1}, 0, true},
      {"the last one falls", {0, 0, 0, 1, 0, 0}, 3, false},
      {"target already gone, another stands", {0, 0, 0, 0, 0, 1}, 2, true},
      {"target already gone, none stands", {0, 0, 0, 0, 0, 0}, 2, false},
      {"only 1 counts as standing", {0, 2, 0, 0, 0, 0}, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameFixture f;
    f.quietField();
    for (int i = 0; i < 6; ++i) f.g.state.cities[i].alive = c.alive[i];
    f.flying(0, 100, 160, 0, c.target);
    EXPECT_EQ(groundBurst(f.g, 0), c.stands);
    EXPECT_EQ(f.tones().size(), 31u);  // the whole explosion, whatever the city
    EXPECT_EQ(f.g.state.cities[c.target].alive, 0);
  }
}

TEST(EnemyPhase, LastCityFallingEndsThePassAtOnce) {
  GameFixture f;
  f.quietField();
  for (int i = 0; i < 6; ++i) f.g.state.cities[i].alive = i == 4 ? 1 : 0;
  f.g.state.launchesLeft = 0;
  f.flying(2, 240, 159, 0, 4);
  f.flying(9, 60, 30, 0, 0);
  const auto rngBefore = f.p.rng.state();
  EXPECT_EQ(enemyPhase(f.g), GameOutcome::Defeat);
  EXPECT_EQ(f.g.state.missiles[2].y, 160);  // plotted at the ground, then burst
  EXPECT_EQ(f.g.state.missiles[9].y, 30);   // slots after it do not move
  EXPECT_EQ(f.p.rng.state(), rngBefore);
}

TEST(EnemyPhase, GroundBurstMidPassLetsTheLaterSlotsMoveAfterIt) {
  GameFixture f;
  f.quietField();
  f.flying(0, 48, 159, 0, 0);
  f.flying(1, 60, 150, 0, 1);
  f.steerNextRnd(false);
  EXPECT_EQ(enemyPhase(f.g), std::nullopt);
  EXPECT_EQ(f.g.state.missiles[0].state, SlotGone);
  EXPECT_EQ(f.g.state.missiles[1].y, 151);
  EXPECT_EQ(f.pixel(60, 151), 3);  // drawn after the explosion's wipes
}

// A whole seeded attack, worked out by hand in single precision: the game at 12:00:06 is seeded
// with 6. Its launches and split come at fixed passes, and five of its dots fall one pixel away
// from where reals of double precision would put them.
TEST(EnemyPhase, SeededAttackFallsInSinglePrecision) {
  GameFixture f;
  f.host.time = {12, 0, 6, 0};
  f.g.state.handicap = 0;
  startNewGame(f.g);
  ASSERT_EQ(f.log.starts.at(0).seed, 6);

  std::vector<std::pair<int, int>> launches;  // (pass, slot)
  int splitPass = 0;
  for (int pass = 1; pass <= 159; ++pass) {
    const std::size_t before = f.log.launches.size();
    ASSERT_EQ(enemyPhase(f.g), std::nullopt) << pass;
    if (f.log.launches.size() > before) launches.emplace_back(pass, f.log.launches.back());
    if (splitPass == 0 && !f.log.splits.empty()) splitPass = pass;
  }

  const std::vector<std::pair<int, int>> wantLaunches = {{23, 1},  {43, 2},  {57, 3}, {98, 4},
                                                         {111, 5}, {128, 6}, {154, 7}};
  EXPECT_EQ(launches, wantLaunches);
  EXPECT_EQ(f.log.launches.front(), 0);  // at the arming
  EXPECT_EQ(splitPass, 71);
  ASSERT_EQ(f.log.splits.size(), 1u);
  EXPECT_EQ(f.log.splits[0].first, 0);
  EXPECT_EQ(f.log.splits[0].second, (std::array<int, 4>{2, 3, 4, 5}));
  EXPECT_TRUE(f.log.groundBursts.empty());

  const auto& m = f.g.state.missiles;
  EXPECT_EQ(m[0].originX, 233);
  EXPECT_EQ(m[0].x, 49.15625f);
  EXPECT_EQ(m[1].x, 110.39939880371094f);
  EXPECT_EQ(m[12].originX, 150.90625f);
  EXPECT_EQ(m[12].originY, 71);
  EXPECT_EQ(m[15].x, 284.95367431640625f);

  struct Dot {
    int x, y;     // lit in single precision
    int doubleX;  // where double precision would have put it: dark
  };
  for (const Dot d : {Dot{152, 80, 151}, Dot{157, 100, 158}, Dot{166, 60, 167}, Dot{175, 20, 176},
                      Dot{222, 20, 221}}) {
    SCOPED_TRACE(::testing::Message() << d.x << "," << d.y);
    EXPECT_EQ(f.pixel(d.x, d.y), 3);
    EXPECT_EQ(f.pixel(d.doubleX, d.y), 0);
  }
}

}  // namespace
}  // namespace skyward
