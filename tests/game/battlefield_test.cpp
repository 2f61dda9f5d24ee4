// A new game: what it resets and what it keeps, the seed, and the battlefield it draws.
#include "game/battlefield.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "game/enemy.h"
#include "game/frame_loop.h"
#include "game/interceptor.h"
#include "tests/game/game_fixture.h"

namespace skyward {
namespace {

using gametest::GameFixture;

// The highest pixel of colour 3 in column x, below the sights' starting place; 200 if none.
int topOfColumn(const GameFixture& f, int x) {
  for (int y = 125; y < 200; ++y)
    if (f.pixel(x, y) == 3) return y;
  return 200;
}

TEST(StartNewGame, DrawsTheSkylineBatteryAndGround) {
  GameFixture f;
  startNewGame(f.g);
  struct Piece {
    const char* name;
    int from, to;  // columns strictly inside the piece
    int top;
  };
  const Piece pieces[] = {
      {"ground", 0, 31, 180},     {"city 0", 33, 63, 163},   {"ground", 65, 79, 180},
      {"city 1", 81, 112, 160},   {"ground", 114, 128, 180}, {"city 2", 130, 160, 160},
      {"battery", 166, 172, 170}, {"city 3", 178, 209, 160}, {"ground", 211, 225, 180},
      {"city 4", 227, 257, 163},  {"ground", 259, 273, 180}, {"city 5", 275, 306, 160},
      {"ground", 308, 319, 180},
  };
  for (const Piece& piece : pieces) {
    SCOPED_TRACE(piece.name);
    int top = 200;
    for (int x = piece.from; x <= piece.to; ++x) top = std::min(top, topOfColumn(f, x));
    EXPECT_EQ(top, piece.top);
  }
  // Solid below the outline: beside the battery is ground-level sky, inside it is filled.
  EXPECT_EQ(f.pixel(164, 175), 0);
  EXPECT_EQ(f.pixel(169, 175), 3);
  EXPECT_EQ(f.pixel(169, 169), 0);
  EXPECT_EQ(f.pixel(5, 185), 3);
  EXPECT_EQ(f.pixel(319, 191), 3);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_LE(f.pixel(x, y), 3);
  EXPECT_EQ(f.p.screen.display().palette, 0);
}

TEST(StartNewGame, WritesTheLabelsOnBlackCellsInTheGround) {
  GameFixture f;
  startNewGame(f.g);
  // With blank glyphs each label shows as three black cells on row 25.
  for (const int column : {5, 11, 17, 24, 30, 36}) {
    SCOPED_TRACE(column);
    const int left = 8 * (column - 1), right = left + 23;
    for (int y = 192; y < 200; ++y) {
      EXPECT_EQ(f.pixel(left - 1, y), 3);
      EXPECT_EQ(f.pixel(left, y), 0);
      EXPECT_EQ(f.pixel(right, y), 0);
      EXPECT_EQ(f.pixel(right + 1, y), 3);
    }
  }
  EXPECT_EQ(f.p.screen.display().row, 1);  // the text cursor is left at the top-left corner
  EXPECT_EQ(f.p.screen.display().column, 1);
}

TEST(StartNewGame, CapturesTheSightsAndShowsThemAtTheirStartingPlace) {
  GameFixture f;
  startNewGame(f.g);
  EXPECT_EQ(f.g.state.sightsX, 120);
  EXPECT_EQ(f.g.state.sightsY, 100);
  // Centre at (130, 110): the four arms and the ring, the centre itself blank.
  for (const auto& [x, y] : {std::pair{120, 110},
                             {125, 110},
                             {135, 110},
                             {140, 110},
                             {130, 100},
                             {130, 120},
                             {135, 110}})
    EXPECT_EQ(f.pixel(x, y), 3) << x << "," << y;
  EXPECT_EQ(f.pixel(130, 110), 0);
  EXPECT_EQ(f.pixel(127, 110), 0);
  EXPECT_EQ(f.pixel(110, 110), 0);  // where it was drawn for the capture is cleared
  // The picture erases itself where it was drawn.
  f.p.screen.putSprite(120, 100, std::span<const std::uint8_t>(f.g.state.sightsSprite), -1);
  for (int y = 100; y <= 120; ++y)
    for (int x = 120; x <= 140; ++x) ASSERT_EQ(f.pixel(x, y), 0) << x << "," << y;
}

TEST(StartNewGame, SeedsFromTheSecondsOfTheTimeOfDay) {
  struct Case {
    TimeOfDay time;
    int seed;
  };
  for (const Case c :
       {Case{{12, 34, 56, 0}, 56}, Case{{0, 0, 7, 49}, 7}, Case{{9, 5, 59, 50}, 0}}) {
    SCOPED_TRACE(c.seed);
    GameFixture f;
    f.host.time = c.time;
    startNewGame(f.g);
    startNewGame(f.g);
    ASSERT_EQ(f.log.starts.size(), 2u);
    EXPECT_EQ(f.log.starts[0].game, 1);
    EXPECT_EQ(f.log.starts[1].game, 2);
    EXPECT_EQ(f.log.starts[1].seed, c.seed);
    // Each salvo comes from the generator seeded anew: twelve draws, then the next seeding.
    Clock scratch;
    Random twin(scratch);
    twin.randomize(static_cast<Integer>(c.seed));
    for (int draw = 0; draw < 12; ++draw) twin.rnd();
    twin.randomize(static_cast<Integer>(c.seed));
    EXPECT_EQ(f.g.state.missiles[0].originX, 20 + std::floor(twin.rnd() * 280.0f));
  }
}

// Fields a new game must reset, and those it keeps as the last game left them (kept on purpose:
// see QUIRKS.md).
TEST(StartNewGame, ResetsThePerGameFieldsAndKeepsTheRest) {
  GameFixture f;
  GameState& s = f.g.state;
  s.handicap = 3;
  s.warheadSize = 4;
  s.highScore = 99;
  s.score = 55;
  s.aimX = 7;
  s.aimY = 40;
  s.burstActive = 1;
  s.burstX = 60;
  s.burstY = 70;
  s.burstRadius = 5;
  s.paceCounter = 2;
  s.mirvState = MirvSpent;
  s.mirvParent = 9;
  for (auto& c : s.cities) c = City{0, 0};
  s.missiles[13] = EnemyMissile{SlotInFlight, 2, 40, 100, 0.5f, 30, 71};

  startNewGame(f.g);

  EXPECT_EQ(s.mirvState, MirvArmed);
  EXPECT_EQ(s.score, 0);
  EXPECT_EQ(s.aimX, 100);
  EXPECT_EQ(s.launchesLeft, 16);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s.cities[i].alive, 1);
    EXPECT_EQ(s.cities[i].x, 48 * i + 48);
  }
  EXPECT_EQ(s.missiles[0].state, SlotInFlight);
  EXPECT_EQ(s.missiles[11].state, SlotWaiting);

  EXPECT_EQ(s.handicap, 3);
  EXPECT_EQ(s.warheadSize, 4);
  EXPECT_EQ(s.highScore, 99);
  EXPECT_EQ(s.aimY, 40);
  EXPECT_EQ(s.burstActive, 1);
  EXPECT_EQ(s.burstX, 60);
  EXPECT_EQ(s.burstRadius, 5);
  EXPECT_EQ(s.paceCounter, 2);
  EXPECT_EQ(s.mirvParent, 9);
  EXPECT_EQ(s.missiles[13].state, SlotInFlight);
  EXPECT_EQ(s.missiles[13].y, 100);
}

TEST(Quirks, FirstGameSightsJumpToTheTopEdge) {
  GameFixture f;
  startNewGame(f.g);
  f.g.state.handicap = 30000;
  runFrame(f.g, controlList(f.g));
  EXPECT_EQ(f.g.state.sightsX, 100);
  EXPECT_EQ(f.g.state.sightsY, 0);
  EXPECT_EQ(f.pixel(110, 0), 3);  // the upper arm of the crosshair on the top row
}

TEST(Quirks, BurstOfTheLastGameEndsOnTheNewBattlefield) {
  GameFixture f;
  GameState& s = f.g.state;
  s.warheadSize = 9;
  s.handicap = 30000;
  s.burstActive = 1;
  s.burstRadius = 8;
  startNewGame(f.g);
  // Put the burst where slot 0 of the new salvo waits to be hit, over the skyline's city 1.
  s.missiles[0].x = 96;
  s.missiles[0].y = 170;
  s.burstX = 96;
  s.burstY = 170;
  const Text controls = controlList(f.g);
  for (int frame = 0; frame < 3; ++frame) runFrame(f.g, controls);
  EXPECT_EQ(s.burstActive, 0);
  EXPECT_EQ(s.missiles[0].state, SlotGone);  // the kill test ran on the new salvo
  EXPECT_EQ(s.score, 1);
  EXPECT_EQ(f.pixel(96, 175), 0);  // its box wiped into the new ground
}

TEST(Quirks, SplitWarheadsOfALostGameFallOnInTheNext) {
  GameFixture f;
  GameState& s = f.g.state;
  s.missiles[13] = EnemyMissile{SlotInFlight, 4, 100, 120, 0, 100, 71};
  s.missiles[14] = EnemyMissile{SlotInFlight, 2, 144, 159, 0, 100, 71};
  startNewGame(f.g);
  EXPECT_EQ(enemyPhase(f.g), std::nullopt);
  // The first warhead past 70 triggers the new game's split at once...
  ASSERT_EQ(f.log.splits.size(), 1u);
  EXPECT_EQ(f.log.splits[0].first, 13);
  EXPECT_EQ(s.mirvState, MirvSpent);
  EXPECT_EQ(s.missiles[13].y, 121);  // children start at the parent, which goes on
  EXPECT_EQ(s.missiles[12].y, 121);
  // ...and the one that reached the ground destroyed its target city of the new game.
  EXPECT_EQ(s.cities[2].alive, 0);
  EXPECT_EQ(f.log.groundBursts, (std::vector<std::pair<int, int>>{{14, 2}}));
  EXPECT_EQ(s.missiles[14].state, SlotInFlight);  // refilled by the split
}

TEST(Quirks, PaceCounterRunsOnAcrossGames) {
  GameFixture f;
  f.g.state.handicap = 2;
  f.g.state.paceCounter = 1;
  startNewGame(f.g);
  enemyPhase(f.g);  // 1 -> 2: still sitting out
  EXPECT_EQ(f.g.state.missiles[0].y, 0);
  enemyPhase(f.g);
  EXPECT_EQ(f.g.state.missiles[0].y, 1);
}

}  // namespace
}  // namespace skyward
