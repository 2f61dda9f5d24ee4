// Whole runs from the splash to the end, driven by key scripts and, for won games, a test player.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

#include "app/program.h"
#include "app/screens.h"
#include "platform/error.h"
#include "tests/app/rig.h"

namespace skyward {
namespace {

using testing::graphicsRow;
using testing::OutOfKeys;
using testing::Rig;
using testing::rowOf;
using testing::textAt;
namespace k = testing::keys;

// Typed while the splash still blinks: the handicap entry waits in the queue for its prompt.
constexpr int kDuringSplashMs = 1000;
// Long after the briefing's flush: the warhead prompt is waiting by then.
constexpr int kAtWarheadMs = 60000;

// The settings in force when a game began.
struct GameSeen {
  Integer handicap, warheadSize;
  Real highScore;
};

// Watches the run, types the answers at the end screens and, when asked to, plays: it steers the
// sights towards the lowest missile it can still reach and fires when the aim is close enough.
class Script : public GameEvents {
 public:
  explicit Script(Rig& rig) : rig_(rig) { rig.game.watcher = this; }

  // The keys answering the end screen of each game in turn; each is typed a minute after the one
  // before, so every question waits for it.
  std::vector<std::vector<Key>> answers;
  // Games (from 0) in which the player shoots, and how many kills it aims for (-1: no limit).
  std::vector<int> killsWanted;

  std::vector<std::pair<GameOutcome, Real>> outcomes;
  std::vector<GameSeen> games;
  std::vector<Real> aimXAtFrame;  // of the first game
  std::function<void(int frame)> onFrame;
  std::vector<Cycles> startedAt;       // when each game was set up
  std::vector<Cycles> lastAnsweredAt;  // when the last answer to each end screen was typed

  void gameStart(int /*game*/, int /*seed*/) override {
    startedAt.push_back(rig_.platform.clock.now());
  }

  void outcome(GameOutcome result, Real score) override {
    outcomes.emplace_back(result, score);
    const std::size_t i = outcomes.size() - 1;
    if (i >= answers.size()) return;
    Cycles at = rig_.platform.clock.now();
    for (const Key& key : answers[i]) {
      at += cyclesFromMs(60000);
      rig_.platform.keyQueue.schedule(at, key);
    }
    lastAnsweredAt.push_back(at);
  }

  void frame(const GameState& s) override {
    if (games.size() == outcomes.size()) {
      games.push_back({s.handicap, s.warheadSize, s.highScore});
      frames_ = 0;
      kills_ = 0;
      lastScore_ = s.score;
    }
    if (games.size() == 1) aimXAtFrame.push_back(s.aimX);
    if (onFrame) onFrame(frames_);
    ++frames_;
    if (s.score != lastScore_) ++kills_;
    lastScore_ = s.score;
    const std::size_t game = games.size() - 1;
    if (game < killsWanted.size() && (killsWanted[game] < 0 || kills_ < killsWanted[game])) {
      play(s);
    }
  }

  void run() {
    try {
      runProgram(rig_.game);
    } catch (const ProgramEnded&) {
      ended = true;
    }
  }
  bool ended = false;

 private:
  void play(const GameState& s) {
    if (s.burstActive != 0) return;
    const double rate = 1.0 / (std::max<int>(s.handicap, 0) + 1);
    std::optional<Key> key;
    double bestY = -1;
    for (const EnemyMissile& m : s.missiles) {
      if (m.state != static_cast<Real>(SlotInFlight)) continue;
      // Where the missile stands when a burst fired after `moves` key frames ends.
      double px = m.x, py = m.y;
      int moves = 0;
      for (int i = 0; i < 4; ++i) {
        const double steps = (moves + 9) * rate;
        px = m.x + m.dx * steps;
        py = m.y + steps;
        moves = static_cast<int>(std::ceil(std::abs(s.aimX + 10 - px) / 10) +
                                 std::ceil(std::abs(s.aimY + 10 - py) / 10));
      }
      if (py > 156 || py < 12 || m.y <= bestY) continue;
      bestY = m.y;
      const double ex = px - (s.aimX + 10), ey = py - (s.aimY + 10);
      const double reachX = s.warheadSize + 1 - 0.5, reachY = s.warheadSize - 0.5;
      if (std::abs(ex) < std::min(reachX, 5.5) && std::abs(ey) < std::min(reachY, 5.5)) {
        key = k::kEsc;
      } else if (std::abs(ey) >= 5.5 && std::abs(ey) >= std::abs(ex)) {
        key = ey > 0 ? k::kDown : k::kUp;
      } else {
        key = ex > 0 ? k::kRight : k::kLeft;
      }
    }
    if (key) rig_.platform.keyQueue.type(*key);
  }

  Rig& rig_;
  int frames_ = 0;
  int kills_ = 0;
  Real lastScore_ = 0;
};

TEST(WholeGame, LostWithoutAShot) {
  Rig rig;
  Script script(rig);
  rig.typeAt(kDuringSplashMs, "0\r");
  rig.typeAt(kAtWarheadMs, "5 ");
  script.answers = {{k::ch('N')}};
  script.run();

  EXPECT_TRUE(script.ended);
  ASSERT_EQ(script.outcomes.size(), 1u);
  EXPECT_EQ(script.outcomes[0].first, GameOutcome::Defeat);
  EXPECT_EQ(script.outcomes[0].second, 0);
  EXPECT_EQ(rig.game.state.highScore, 0);
  EXPECT_EQ(rig.game.state.handicap, 0);
  EXPECT_EQ(rig.game.state.warheadSize, 5);
  for (const City& c : rig.game.state.cities) EXPECT_EQ(c.alive, 0);

  const Display& d = rig.lastWait();  // the defeat screen's question
  EXPECT_EQ(graphicsRow(d, 5), rowOf(9, "YOU SHOULD BE DEMOTED!"));
  EXPECT_EQ(graphicsRow(d, 14), rowOf(6, "YOUR SCORE IS  0  POINTS."));
  EXPECT_EQ(graphicsRow(d, 16), rowOf(2, "THE HIGHEST SCORE TODAY IS  0  POINTS."));
  // N clears the screen.
  EXPECT_EQ(graphicsRow(rig.screen(), 5), std::string(40, ' '));
}

TEST(WholeGame, TheOpeningScreensComeOnceBeforeTheFirstGame) {
  // How long the splash takes on its own: the second game must begin far sooner after its Y.
  Cycles splashLength = 0;
  {
    Rig alone;
    const Cycles before = alone.platform.clock.now();
    showSplash(alone.game);
    splashLength = alone.platform.clock.now() - before;
  }
  ASSERT_GT(splashLength, 0);

  Rig rig;
  Script script(rig);
  // Typed after the splash, so that the handicap prompt waits for it.
  rig.typeAt(kAtWarheadMs / 2, "4\r");
  rig.typeAt(kAtWarheadMs, "5 ");
  script.answers = {{k::ch('Y')}, {k::ch('N')}};
  script.run();
  ASSERT_EQ(script.outcomes.size(), 2u);

  // The handicap screen stands on the 40-column colour text screen that replaced the splash.
  const Display& first = rig.host.waits.front();
  EXPECT_EQ(first.mode, ScreenMode::kText);
  EXPECT_EQ(first.width, 40);
  EXPECT_TRUE(first.colorShown);
  EXPECT_EQ(textAt(first, 3, 10, 19), "Before we begin....");
  int handicapScreens = 0;
  for (const Display& d : rig.host.waits) {
    if (d.mode == ScreenMode::kText && textAt(d, 3, 10, 19) == "Before we begin....") {
      ++handicapScreens;
    }
  }
  EXPECT_EQ(handicapScreens, 1);
  // After the Y the next game is set up at once: no splash, handicap or briefing in between.
  ASSERT_EQ(script.startedAt.size(), 2u);
  EXPECT_LT(script.startedAt[1] - script.lastAnsweredAt[0], splashLength / 2);
  EXPECT_EQ(script.games[1].handicap, 4);
  EXPECT_EQ(script.games[1].warheadSize, 5);
}

TEST(WholeGame, KeysTypedDuringTheSplashReachTheHandicapPrompt) {
  Rig rig;
  Script script(rig);
  // The digit well inside the splash, its Enter only at the prompt.
  rig.typeAt(300, "3");
  rig.typeAt(30000, "\r");
  rig.typeAt(kAtWarheadMs, "4 ");
  script.answers = {{k::ch('n')}};
  script.run();
  ASSERT_EQ(script.games.size(), 1u);
  EXPECT_EQ(script.games[0].handicap, 3);
}

TEST(WholeGame, TheWarheadFlushDropsKeysTypedEarly) {
  Rig rig;
  Script script(rig);
  // The 7 follows the handicap's Enter and waits in the queue until the briefing empties it.
  rig.typeAt(kDuringSplashMs, "1\r7");
  rig.typeAt(kAtWarheadMs, "2 ");
  script.answers = {{k::ch('N')}};
  script.run();
  ASSERT_EQ(script.games.size(), 1u);
  EXPECT_EQ(script.games[0].warheadSize, 2);
}

TEST(WholeGame, PlayAgainAfterADefeatKeepsTheSettingsAndTheHighestScore) {
  Rig rig;
  Script script(rig);
  rig.typeAt(kDuringSplashMs, "2\r");
  rig.typeAt(kAtWarheadMs, "6 ");
  script.killsWanted = {2, 0};  // two kills in the first game, then none
  script.answers = {{k::kEsc, k::ch('x'), k::ch('y')}, {k::ch('N')}};
  script.run();

  ASSERT_EQ(script.outcomes.size(), 2u);
  EXPECT_EQ(script.outcomes[0].first, GameOutcome::Defeat);
  EXPECT_EQ(script.outcomes[0].second, 8);  // two kills at 10 - 6 points
  EXPECT_EQ(script.outcomes[1].first, GameOutcome::Defeat);
  EXPECT_EQ(script.outcomes[1].second, 0);
  ASSERT_EQ(script.games.size(), 2u);
  EXPECT_EQ(script.games[1].handicap, 2);
  EXPECT_EQ(script.games[1].warheadSize, 6);
  EXPECT_EQ(script.games[1].highScore, 8);
  EXPECT_EQ(rig.game.state.highScore, 8);
  EXPECT_EQ(graphicsRow(rig.lastWait(), 16), rowOf(2, "THE HIGHEST SCORE TODAY IS  8  POINTS."));
}

TEST(WholeGame, AWonGame) {
  Rig rig;
  Script script(rig);
  rig.typeAt(kDuringSplashMs, "5\r");
  rig.typeAt(kAtWarheadMs, "9 ");
  script.killsWanted = {-1};
  script.answers = {{k::ch('N')}};
  script.run();

  ASSERT_EQ(script.outcomes.size(), 1u);
  ASSERT_EQ(script.outcomes[0].first, GameOutcome::Victory);
  const Real played = script.outcomes[0].second;
  EXPECT_GT(played, 0);
  // The victory bonus comes on top of the points won in play.
  EXPECT_EQ(rig.game.state.score, played + 50);
  EXPECT_EQ(rig.game.state.highScore, played + 50);
  EXPECT_EQ(rig.game.state.handicap, 4);
  const Display& d = rig.lastWait();
  EXPECT_EQ(graphicsRow(d, 4), rowOf(11, " CONGRATULATIONS! "));
  EXPECT_EQ(graphicsRow(d, 20), rowOf(1, "      IS NOW  4 "));
}

TEST(WholeGame, AfterAVictoryTheWarheadIsKeptOrChosenAgain) {
  struct Case {
    const char* name;
    std::vector<Key> answer;
    Integer nextWarhead;
  };
  const Case cases[] = {
      {"Y then N", {k::ch('Y'), k::ch('N')}, 9},
      // The briefing runs in full again; its choice and the key for the controls come after.
      {"Y then Y", {k::ch('Y'), k::ch('y'), k::ch('3'), k::ch(' ')}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    Script script(rig);
    rig.typeAt(kDuringSplashMs, "5\r");
    rig.typeAt(kAtWarheadMs, "9 ");
    script.killsWanted = {-1, 0};
    script.answers = {c.answer, {k::ch('N')}};
    script.run();
    ASSERT_EQ(script.outcomes.size(), 2u);
    ASSERT_EQ(script.outcomes[0].first, GameOutcome::Victory);
    ASSERT_EQ(script.games.size(), 2u);
    EXPECT_EQ(script.games[1].warheadSize, c.nextWarhead);
    EXPECT_EQ(script.games[1].handicap, 4);
    EXPECT_EQ(script.games[1].highScore, script.outcomes[0].second + 50);
  }
}

TEST(WholeGame, EachVictoryLowersTheHandicapButNotBelowZero) {
  Rig rig;
  Script script(rig);
  rig.typeAt(kDuringSplashMs, "1\r");
  rig.typeAt(kAtWarheadMs, "9 ");
  script.killsWanted = {-1, -1, 0};
  script.answers = {{k::ch('Y'), k::ch('N')}, {k::ch('Y'), k::ch('N')}, {k::ch('N')}};
  script.run();
  ASSERT_EQ(script.outcomes.size(), 3u);
  ASSERT_EQ(script.outcomes[0].first, GameOutcome::Victory);
  ASSERT_EQ(script.outcomes[1].first, GameOutcome::Victory);
  ASSERT_EQ(script.games.size(), 3u);
  EXPECT_EQ(script.games[0].handicap, 1);
  EXPECT_EQ(script.games[1].handicap, 0);
  EXPECT_EQ(script.games[2].handicap, 0);
}

TEST(WholeGame, HeldAndTypedAheadKeysActOncePerFrame) {
  Rig rig;
  Script script(rig);
  rig.typeAt(kDuringSplashMs, "0\r");
  rig.typeAt(kAtWarheadMs, "5 ");
  script.answers = {{k::ch('N')}};
  auto typeNow = [&](const std::vector<Key>& ks) {
    for (const Key& key : ks) rig.platform.keyQueue.type(key);
  };
  script.onFrame = [&](int frame) {
    // A held key's repeats, then keys typed ahead of each other: only the first of each acts.
    if (frame == 3) typeNow({k::kRight, k::kRight, k::kRight, k::kRight});
    if (frame == 6) typeNow({k::kLeft, k::kRight, k::kRight});
  };
  script.run();
  ASSERT_GT(script.aimXAtFrame.size(), 8u);
  EXPECT_EQ(script.aimXAtFrame[3], 100);
  EXPECT_EQ(script.aimXAtFrame[4], 110);
  EXPECT_EQ(script.aimXAtFrame[6], 110);
  EXPECT_EQ(script.aimXAtFrame[7], 100);
  EXPECT_EQ(script.aimXAtFrame[8], 100);
}

TEST(WholeGame, AnEndScreenWithoutAnAnswerKeepsWaiting) {
  Rig rig;
  Script script(rig);
  rig.typeAt(kDuringSplashMs, "0\r");
  rig.typeAt(kAtWarheadMs, "5 ");
  script.answers = {{k::kEsc, k::kUp}};
  EXPECT_THROW(script.run(), OutOfKeys);
  EXPECT_EQ(script.outcomes.size(), 1u);
}

}  // namespace
}  // namespace skyward
