// The defeat and victory screens: their rows after the scroll, the scores kept, the answers.
#include <gtest/gtest.h>

#include "app/screens.h"
#include "platform/error.h"
#include "tests/app/rig.h"

namespace skyward {
namespace {

using testing::graphicsRow;
using testing::OutOfKeys;
using testing::Rig;
using testing::rowOf;
namespace k = testing::keys;

// The answers are typed at two times, 10 s and 20 s, so that the host records a wait for each
// question. The first wait then holds the screen before the last scroll, and the last wait the
// screen after it.
constexpr int kAnswerMs = 10000;
constexpr int kSecondAnswerMs = 20000;

// The graphics screen as a game leaves it.
struct EndScreen : ::testing::Test {
  // Graphics mode and living cities are the starting point for the tests that use the shared rig.
  // Tests that loop over cases build a Rig for each case and repeat this set-up, so scores and
  // keys left by one case cannot reach the next.
  EndScreen() {
    rig.platform.screen.setScreenMode(1, 0);
    rig.platform.screen.setColor(0, 1);
    for (City& c : rig.game.state.cities) c.alive = 1;
  }
  GameState& s() { return rig.game.state; }
  Rig rig;
};

struct Row {
  int row, column;
  std::string text;  // and blanks on the rest of the row
};

// Compares all 25 rows: the listed ones with their text, and the rest with 40 blanks, so stray
// text or a missed scroll fails as well. Row numbers must lie between 1 and 25.
void expectRows(const Display& d, const std::vector<Row>& rows) {
  // With 26 entries the row number is the index itself; entry 0 stays unused.
  std::vector<bool> checked(26, false);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(graphicsRow(d, r.row), rowOf(r.column, r.text));
    checked[r.row] = true;
  }
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    if (!checked[row]) {
      EXPECT_EQ(graphicsRow(d, row), std::string(40, ' '));
    }
  }
}

TEST_F(EndScreen, DefeatShowsEveryRowOneHigherAfterTheFinalScroll) {
  struct Case {
    // highAfter is the greater of score and highBefore: 20 against 70 keeps 70, while 120 against
    // 0 gives 120.
    Real score, highBefore, highAfter;
    // A number is printed with a blank on each side. After the 27 characters from column 2, " 30 "
    // fills columns 29 to 32 and " POINTS." just fits in 33 to 40. With " 120 " it would need 34
    // to 41, so it moves down a row.
    std::vector<Row> scores;  // the rows from 14 on that change with the scores
  };
  const Case cases[] = {
      {30,
       0,
       30,
       {{14, 6, "YOUR SCORE IS  30  POINTS."}, {16, 2, "THE HIGHEST SCORE TODAY IS  30  POINTS."}}},
      {20,
       70,
       70,
       {{14, 6, "YOUR SCORE IS  20  POINTS."}, {16, 2, "THE HIGHEST SCORE TODAY IS  70  POINTS."}}},
      // From 100 on " POINTS." no longer fits behind the number and starts the next row.
      {120,
       0,
       120,
       {{14, 6, "YOUR SCORE IS  120  POINTS."},
        {16, 2, "THE HIGHEST SCORE TODAY IS  120"},
        {17, 1, " POINTS."}}},
      {0,
       0,
       0,
       {{14, 6, "YOUR SCORE IS  0  POINTS."}, {16, 2, "THE HIGHEST SCORE TODAY IS  0  POINTS."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    Rig r;
    r.platform.screen.setScreenMode(1, 0);
    r.game.state.score = c.score;
    r.game.state.highScore = c.highBefore;
    // Without a key the screen would go on waiting; Y lets it return, so the state can be checked
    // afterwards.
    r.typeAt(kAnswerMs, "Y");
    showDefeatScreen(r.game);
    EXPECT_EQ(r.game.state.highScore, c.highAfter);
    EXPECT_EQ(r.game.state.score, c.score);

    // The picture comes from the moment the screen waited for the answer, when all its text stood
    // there.
    const Display& d = r.lastWait();
    std::vector<Row> rows = {{5, 9, "YOU SHOULD BE DEMOTED!"},
                             {9, 5, "ALL CITIES HAVE BEEN DESTROYED"},
                             {23, 5, "DO YOU WISH TO PLAY AGAIN (Y/N)?"}};
    rows.insert(rows.end(), c.scores.begin(), c.scores.end());
    expectRows(d, rows);
    // White on red: palette 1 at normal intensity.
    EXPECT_EQ(d.graphicsBackground, 4);
    EXPECT_EQ(d.palette, 1);
    EXPECT_FALSE(d.highIntensity());
  }
}

TEST_F(EndScreen, DefeatAnswers) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    // True when the answer makes the screen throw ProgramEnded instead of returning to its caller.
    bool ends;
  };
  const Case cases[] = {
      {"Y", {k::ch('Y')}, false},
      {"y", {k::ch('y')}, false},
      {"N", {k::ch('N')}, true},
      {"n", {k::ch('n')}, true},
      {"other keys, then Y",
       {k::kUp, k::kDown, k::kLeft, k::kRight, k::kEsc, k::kEnter, k::kF1, k::ch('x'), k::ch('1'),
        k::ch('Y')},
       false},
      {"N before Y", {k::ch('N'), k::ch('Y')}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.platform.screen.setScreenMode(1, 0);
    // The keys of a case are queued together, so their order alone decides: in "N before Y" the N
    // ends the program and the Y behind it has no effect.
    r.typeAt(kAnswerMs, c.keys);
    if (c.ends) {
      EXPECT_THROW(showDefeatScreen(r.game), ProgramEnded);
      // Row 23 held the question, so a blank row here shows that the screen was cleared before the
      // exception left.
      EXPECT_EQ(graphicsRow(r.screen(), 23), std::string(40, ' '));
    } else {
      EXPECT_NO_THROW(showDefeatScreen(r.game));
    }
    // When the game goes on, the ignored keys must have been taken from the queue too, or they
    // would reach the next reader. After an N, keys may remain.
    EXPECT_TRUE(r.platform.keyQueue.empty() || c.ends);
  }
}

TEST_F(EndScreen, DefeatIgnoringEveryOtherKeyKeepsWaiting) {
  rig.typeAt(kAnswerMs, {k::kUp, k::kEsc, k::ch('q'), k::ch(' ')});
  // OutOfKeys means that the screen asked for another key after the four typed ones, so none of
  // them counted as an answer.
  EXPECT_THROW(showDefeatScreen(rig.game), OutOfKeys);
}

// Winning adds 50 to the score, 90 to 140, which then passes the old highest score of 100. The
// handicap drops from 3 to 2, and three dead cities leave 3 in the count on row 10.
TEST_F(EndScreen, VictoryBeforeTheSecondQuestion) {
  s().score = 90;
  s().highScore = 100;
  s().handicap = 3;
  s().cities[1].alive = 0;
  s().cities[2].alive = 0;
  s().cities[4].alive = 0;
  rig.typeAt(kAnswerMs, "Y");
  // N at the second question leaves the warhead size alone and lets the screen return without a
  // briefing.
  rig.typeAt(kSecondAnswerMs, "N");
  showVictoryScreen(rig.game);
  EXPECT_EQ(s().score, 140);
  EXPECT_EQ(s().highScore, 140);
  EXPECT_EQ(s().handicap, 2);

  const Display& first = rig.host.waits.front();
  expectRows(first, {{4, 12, "CONGRATULATIONS! "},
                     {8, 6, "YOU HAVE WON THE BATTLE.."},
                     {10, 6, "3  AXO LOCATIONS REMAIN"},
                     {12, 5, "YOUR SCORE IS : 140"},
                     {13, 5, "THE HIGHEST SCORE IS: 140  POINTS"},
                     {19, 5, "THE ENEMY'S WARHEAD PERFORMANCE"},
                     {20, 1, "      IS NOW  2"},
                     {22, 5, "DO YOU WISH TO PLAY AGAIN (Y/N)"}});
  // Bright white on light blue: palette 1 at high intensity.
  EXPECT_EQ(first.graphicsBackground, 9);
  EXPECT_EQ(first.palette, 1);
  EXPECT_TRUE(first.highIntensity());

  // The second question fills row 23 and scrolls everything up one row.
  expectRows(rig.lastWait(), {{3, 12, "CONGRATULATIONS! "},
                              {7, 6, "YOU HAVE WON THE BATTLE.."},
                              {9, 6, "3  AXO LOCATIONS REMAIN"},
                              {11, 5, "YOUR SCORE IS : 140"},
                              {12, 5, "THE HIGHEST SCORE IS: 140  POINTS"},
                              {18, 5, "THE ENEMY'S WARHEAD PERFORMANCE"},
                              {19, 1, "      IS NOW  2"},
                              {21, 5, "DO YOU WISH TO PLAY AGAIN (Y/N)"},
                              {22, 6, "CHANGE YOU WARHEAD SIZE? (Y/N)"}});
}

TEST_F(EndScreen, VictoryScoresAndHandicap) {
  struct Case {
    // The highest score is compared after the 50 points are added: 30 alone would not beat 79, but
    // 80 does. An equal score, 60 against 60, changes nothing.
    Real score, highBefore;
    // The handicap goes down by one but stops at 0, and a negative one is raised to 0. Taking one
    // from -32768 first would give 32767 in 16 bits, so the limit must hold for that entry too.
    Integer handicapBefore;
    Real scoreAfter, highAfter;
    Integer handicapAfter;
  };
  const Case cases[] = {
      {90, 0, 5, 140, 140, 4},
      {90, 500, 0, 140, 500, 0},
      {10, 60, -3, 60, 60, 0},
      {0, 0, 1, 50, 50, 0},
      {30, 79, 32767, 80, 80, 32766},
      {30, 0, -32768, 80, 80, 0},  // the lowest entry must not wrap round to the highest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.score << " " << c.handicapBefore);
    Rig r;
    r.platform.screen.setScreenMode(1, 0);
    for (City& city : r.game.state.cities) city.alive = 1;
    r.game.state.score = c.score;
    r.game.state.highScore = c.highBefore;
    r.game.state.handicap = c.handicapBefore;
    r.typeAt(kAnswerMs, "yn");
    showVictoryScreen(r.game);
    EXPECT_EQ(r.game.state.score, c.scoreAfter);
    EXPECT_EQ(r.game.state.highScore, c.highAfter);
    EXPECT_EQ(r.game.state.handicap, c.handicapAfter);
    // A number that is not negative has a blank in place of its sign and another behind it. That
    // form fits here because handicapAfter is at least 0 in each case.
    const std::string shown = " " + std::to_string(c.handicapAfter) + " ";
    // Both answers typed at once: the only wait is at the first question, before the scroll.
    EXPECT_EQ(graphicsRow(r.lastWait(), 20), rowOf(1, "      IS NOW " + shown));
  }
}

TEST_F(EndScreen, VictoryAnswers) {
  struct Case {
    const char* name;
    // The keys for the two questions are typed at separate times; second is empty where the first
    // answer already ends the program.
    std::vector<Key> first, second;
    bool ends;
    // True when the second answer is yes, which leads through the choice of a new warhead to the
    // controls screen.
    bool briefing;
  };
  const Case cases[] = {
      {"Y then N", {k::ch('Y')}, {k::ch('N')}, false, false},
      {"y then n", {k::ch('y')}, {k::ch('n')}, false, false},
      {"N", {k::ch('N')}, {}, true, false},
      {"n, then Y has no effect", {k::ch('n'), k::ch('Y')}, {}, true, false},
      {"Y then Y", {k::ch('Y')}, {k::ch('Y')}, false, true},
      {"y then y", {k::ch('y')}, {k::ch('y')}, false, true},
      {"arrows and Esc ignored at both",
       {k::kUp, k::kEsc, k::kRight, k::ch('Y')},
       {k::kDown, k::kEsc, k::ch('z'), k::ch('N')},
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.platform.screen.setScreenMode(1, 0);
    for (City& city : r.game.state.cities) city.alive = 1;
    // The size starts at 4, different from the 7 typed in the briefing, so both a change and the
    // lack of one can be seen.
    r.game.state.warheadSize = 4;
    r.typeAt(kAnswerMs, c.first);
    r.typeAt(kSecondAnswerMs, c.second);
    if (c.briefing) r.typeAt(30000, "7 ");  // the new warhead, then past the controls
    if (c.ends) {
      EXPECT_THROW(showVictoryScreen(r.game), ProgramEnded);
      // The program has ended, so there is no later screen to check, and the Y typed after n may
      // still be queued.
      continue;
    }
    showVictoryScreen(r.game);
    EXPECT_EQ(r.game.state.warheadSize, c.briefing ? 7 : 4);
    // The briefing leaves the controls screen on the text screen.
    EXPECT_EQ(r.screen().mode, c.briefing ? ScreenMode::kText : ScreenMode::kGraphics);
    // Nothing may be left over, neither ignored keys nor the two that the briefing reads.
    EXPECT_TRUE(r.platform.keyQueue.empty());
  }
}

TEST_F(EndScreen, VictoryWaitsAtEachQuestionForItsAnswer) {
  // Only Y: the second question keeps waiting.
  rig.typeAt(kAnswerMs, {k::ch('Y'), k::kUp, k::ch('x')});
  EXPECT_THROW(showVictoryScreen(rig.game), OutOfKeys);
  // The question stands on row 22 because the scroll has already happened. Five blanks from column
  // 1 put its text at column 6.
  EXPECT_EQ(graphicsRow(rig.lastWait(), 22), rowOf(1, "     CHANGE YOU WARHEAD SIZE? (Y/N)"));
}

TEST_F(EndScreen, VictoryPlaysItsTuneInTheBackground) {
  // The log must be attached before the screen runs, or it would miss the notes.
  ToneLog log(rig.platform.speaker);
  rig.typeAt(kAnswerMs, "yn");
  showVictoryScreen(rig.game);
  // The setting is read after the screen has returned, so background play stays on for whatever
  // follows.
  EXPECT_TRUE(rig.platform.speaker.settings().background);
  // Six notes, each a tone and a silence.
  int tones = 0;
  // A frequency of 0 is a silence, so only the sounding half of each note is counted.
  for (const Tone& t : log.tones()) tones += t.frequency != 0 ? 1 : 0;
  EXPECT_EQ(tones, 6);
}

}  // namespace
}  // namespace skyward
