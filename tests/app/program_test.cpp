// The start-up steps: the colour display forced, the handicap screen and its entry, the end.
#include "app/program.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "tests/app/rig.h"

namespace skyward {
namespace {

using testing::Rig;
using testing::rowOf;
using testing::textAt;
using testing::textRow;

TEST(ForceColorAdapter, SetsTheColourDisplayFieldAndKeepsTheOtherBits) {
  struct Case {
    // The display field is the two bits 0x30, and it must become 0x20 whatever it held. From 0xFF
    // only bit 0x10 is cleared, giving 0xEF; from 0x41 bit 0x20 is added and 0x40 and 0x01 stay,
    // giving 0x61.
    std::uint8_t before, after;
  };
  const Case cases[] = {{0x30, 0x20}, {0x10, 0x20}, {0x00, 0x20}, {0xFF, 0xEF}, {0x41, 0x61}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Rig rig;
    rig.platform.keyQueue.poke(KeyQueue::kEquipmentByte, c.before);
    forceColorAdapter(rig.game);
    EXPECT_EQ(rig.platform.keyQueue.peek(KeyQueue::kEquipmentByte), c.after);
  }
}

TEST(ForceColorAdapter, LeavesAFortyColumnTextScreenWithAnUnderlineCursor) {
  Rig rig;
  forceColorAdapter(rig.game);
  const Display& d = rig.screen();
  EXPECT_EQ(d.mode, ScreenMode::kText);
  EXPECT_EQ(d.width, 40);
  EXPECT_TRUE(d.cursorVisible);
  EXPECT_EQ(d.cursorStart, 6);
  EXPECT_EQ(d.cursorStop, 7);
  EXPECT_EQ(d.row, 1);
  EXPECT_EQ(d.column, 1);
}

// The text screen as the start-up leaves it before the handicap screen.
void colourTextScreen(Rig& rig) {
  rig.platform.screen.setScreenMode(0, 1);
}

TEST(AskHandicap, DrawsEveryTextInItsCellAndColour) {
  Rig rig;
  colourTextScreen(rig);
  rig.typeAt(1000, "2\r");
  askHandicap(rig.game);
  // As the player saw it while the prompt waited.
  const Display& d = rig.host.waits.front();

  struct Cell {
    int row, column;
    std::string text;
    int fg;
  };
  // Row 10 is listed in two parts because its right part, from column 23, has a colour of its own.
  const Cell cells[] = {
      {3, 10, "Before we begin....", 7},
      {23, 30, "JQV 7/82", 1},
      {6, 3, "ENEMY ROCKET PERFORMANCE HANDICAP:", 14},
      {8, 1, "  0=MISSION-IMPOSSIBLE  1=VERY FAST", 7},
      {10, 1, "  2=EXPERT            ", 7},
      {10, 23, "  3=NORMAL", 2},
      {12, 1, "  4=PRACTICE            5=JUNIOR   ? ", 7},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(textAt(d, c.row, c.column, c.text.size()), c.text);
    // The colour is checked cell by cell, blanks included. Rows and columns count from 1 on the
    // screen but from 0 in cells, hence the subtraction.
    for (std::size_t i = 0; i < c.text.size(); ++i) {
      EXPECT_EQ(d.cells[c.row - 1][c.column - 1 + i].fg, c.fg) << "column " << c.column + i;
    }
  }
  // These rows must stay blank. Row 23 is compared whole further down, because its text starts
  // only at column 30.
  for (int row : {1, 2, 4, 5, 7, 9, 11, 13, 24, 25}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(textRow(d, row), std::string(40, ' '));
  }
  EXPECT_EQ(textRow(d, 23), rowOf(30, "JQV 7/82"));
}

TEST(AskHandicap, StoresTheNumberTypedAsItComes) {
  struct Case {
    const char* typed;
    Integer handicap;
  };
  // Enter alone gives 0, and 2.5 is rounded up to 3. Numbers outside the 0 to 5 on the screen,
  // such as 7 and -3, are stored unchanged.
  const Case cases[] = {
      {"\r", 0}, {"7\r", 7}, {"-3\r", -3}, {"2.5\r", 3}, {"0\r", 0}, {"32767\r", 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Rig rig;
    colourTextScreen(rig);
    // The old value 99 makes the cases that expect 0 prove that something was stored.
    rig.game.state.handicap = 99;
    rig.typeAt(1000, c.typed);
    askHandicap(rig.game);
    EXPECT_EQ(rig.game.state.handicap, c.handicap);
  }
}

TEST(AskHandicap, AsksAgainAfterLettersOrAnOverflow) {
  // 40000 lies above 32767, the largest Integer, and 3x shows that leading digits are not accepted
  // on their own.
  for (const char* bad : {"abc\r", "40000\r", "3x\r"}) {
    SCOPED_TRACE(bad);
    Rig rig;
    colourTextScreen(rig);
    rig.typeAt(1000, bad);
    rig.typeAt(2000, "4\r");
    askHandicap(rig.game);
    EXPECT_EQ(rig.game.state.handicap, 4);
    // The refusal stands on the screen, perhaps wrapped onto the next row, when the question is
    // asked again.
    std::string shown;
    // Rows are joined with nothing between them, so a message that runs over the end of a row is
    // still found in one piece.
    for (int row = 1; row <= 25; ++row) shown += textRow(rig.screen(), row);
    EXPECT_NE(shown.find("?Redo from start"), std::string::npos);
  }
}

TEST(EndProgram, ClearsTheScreenAndEndsTheProgram) {
  Rig rig;
  rig.platform.screen.setScreenMode(0, 1);
  // Text is put on row 1 first, so that the blank row below shows a real clearing.
  rig.platform.screen.printText("LEFT OVER", true);
  // The screen is checked after the throw, so the clearing must come before the exception.
  EXPECT_THROW(endProgram(rig.game), ProgramEnded);
  EXPECT_EQ(textRow(rig.screen(), 1), std::string(40, ' '));
  EXPECT_EQ(rig.screen().row, 1);
}

}  // namespace
}  // namespace skyward
