// Drawing on the graphics screen: lines, boxes, circles, fills, captures and the turtle.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <queue>
#include <string>
#include <vector>

#include "platform/error.h"
#include "testing/draw_fixture.h"

namespace skyward {
namespace {

using drawtest::Bench;
using drawtest::Point;
using drawtest::Points;

// Runs f and turns a StopError into its message, or gives "no stop" when f returns normally, so
// one comparison checks both that the call stopped and why. An exception of another type passes
// through and fails the test by itself.
template <typename F>
std::string stopMessage(F&& f) {
  try {
    f();
  } catch (const StopError& e) {
    return e.what();
  }
  return "no stop";
}

// Both ends are included: row(199, 85, 98) holds 14 points. With x0 above x1 the result is empty,
// so callers pass the smaller end first; column follows the same rule for y.
Points row(int y, int x0, int x1) {
  Points p;
  for (int x = x0; x <= x1; ++x) p.insert({x, y});
  return p;
}
Points column(int x, int y0, int y1) {
  Points p;
  for (int y = y0; y <= y1; ++y) p.insert({x, y});
  return p;
}

// ---- common rules ----------------------------------------------------------------------------

TEST(Drawing, EveryOperationRefusesTheTextScreen) {
  // Larger than the 2 by 2 capture below needs (4 header bytes and one byte for each of 2 rows, 6
  // in all), so a short buffer can't be the cause of the getSprite refusal.
  std::array<std::uint8_t, 16> buf{};
  const std::vector<std::pair<const char*, std::function<void(Screen&)>>> ops = {
      {"moveTo", [](Screen& s) { s.moveTo(1, 1); }},
      {"plot", [](Screen& s) { s.plot(1, 1, 3); }},
      {"lineTo", [](Screen& s) { s.lineTo(1, 1, 3); }},
      {"fillBox", [](Screen& s) { s.fillBox(1, 1, 3); }},
      {"circle", [](Screen& s) { s.circle(10, 10, 3, 3); }},
      {"floodFill", [](Screen& s) { s.floodFill(1, 1, 3, 3); }},
      {"getSprite", [&](Screen& s) { s.getSprite(0, 0, 1, 1, buf); }},
      {"putSprite", [&](Screen& s) { s.putSprite(0, 0, buf, -1); }},
      {"drawTurtle", [](Screen& s) { s.drawTurtle("R4"); }},
  };
  // A new Bench for each operation keeps one that drew by mistake from spoiling the check of the
  // next.
  for (const auto& entry : ops) {
    const auto& op = entry.second;
    SCOPED_TRACE(entry.first);
    Bench b;
    b.edit([](Display& d) { d.mode = ScreenMode::kText; });
    EXPECT_EQ(stopMessage([&] { op(b.screen); }), kIllegalFunctionCall);
    EXPECT_TRUE(b.lit().empty());
  }
}

// A clear of the screen skips the work when nothing was drawn since the last: whatever each
// operation drew, the next clear, or the next change of mode, wipes.
TEST(Drawing, AClearWipesWhatEveryOperationDrew) {
  // 8 bits wide is 4 pixels, then 2 rows of one byte each with all pixels 3. Put with action 0, a
  // plain copy, it shows on a blank screen.
  const std::vector<std::uint8_t> sprite{8, 0, 2, 0, 0xFF, 0xFF};
  // moveTo and getSprite are left out because they draw nothing. An operation added to Screen that
  // changes pixels belongs in this list, or a skipped clear could leave its pixels behind
  // unnoticed.
  const std::vector<std::pair<const char*, std::function<void(Screen&)>>> ops = {
      {"plot", [](Screen& s) { s.plot(1, 1, 3); }},
      {"lineTo", [](Screen& s) { s.lineTo(1, 1, 3); }},
      {"fillBox", [](Screen& s) { s.fillBox(1, 1, 3); }},
      {"circle", [](Screen& s) { s.circle(10, 10, 3, 3); }},
      {"floodFill", [](Screen& s) { s.floodFill(1, 1, 3, 3); }},
      {"putSprite", [&](Screen& s) { s.putSprite(0, 0, sprite, 0); }},
      {"drawTurtle", [](Screen& s) { s.drawTurtle("R4"); }},
      {"printText", [](Screen& s) { s.printText("AB", false); }},
  };
  auto blank = [](const Screen& s) {
    for (const auto& line : s.display().pixels) {
      for (std::uint8_t v : line) {
        if (v != 0) return false;
      }
    }
    return true;
  };
  for (const auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    Bench b;
    b.font.glyphs['A'].fill(0xFF);  // a letter that shows
    Screen& s = b.screen;
    s.setScreenMode(1, 0);
    s.clearScreen();  // nothing to do: still blank
    ASSERT_TRUE(blank(s));
    op(s);
    // Without this check an operation that drew nothing would pass the rest of the test.
    ASSERT_FALSE(blank(s));
    s.clearScreen();
    EXPECT_TRUE(blank(s));
    // This clear again has nothing to wipe. The drawing after it must still be noticed, so a
    // skipped clear may not leave the screen marked as blank for good.
    s.clearScreen();
    op(s);
    s.setScreenMode(1, 1);  // the same screen in shades of grey: a change of mode
    EXPECT_TRUE(blank(s));
    // Drawn once more so that the way through the text screen has something to wipe; the change of
    // mode above has just emptied the screen.
    op(s);
    s.setScreenMode(0, 1);  // the text screen, then the graphics screen again
    s.setScreenMode(1, 0);
    EXPECT_TRUE(blank(s));
  }
}

// Each operation is aimed at the pixel (5, 5), so one check fits them all: the line and the box
// start and end there, and the circle has radius 0, which is a single pixel.
TEST(Drawing, ColourArgumentsAreZeroToThreeOrMinusOneForThree) {
  const std::vector<std::pair<const char*, std::function<void(Screen&, int)>>> ops = {
      {"plot", [](Screen& s, int c) { s.plot(5, 5, c); }},
      {"lineTo", [](Screen& s, int c) { s.lineTo(5, 5, c); }},
      {"fillBox", [](Screen& s, int c) { s.fillBox(5, 5, c); }},
      {"circle", [](Screen& s, int c) { s.circle(5, 5, 0, c); }},
      {"floodFill paint", [](Screen& s, int c) { s.floodFill(5, 5, c, 3); }},
  };
  for (const auto& entry : ops) {
    const auto& op = entry.second;
    SCOPED_TRACE(entry.first);
    // The values just outside the range on either side, and 255, which is what -1 becomes when cut
    // to eight bits: the check has to see the full int.
    for (int bad : {-2, 4, 255}) {
      Bench b;
      b.screen.moveTo(5, 5);
      EXPECT_EQ(stopMessage([&] { op(b.screen, bad); }), kIllegalFunctionCall) << bad;
    }
    Bench b;
    b.screen.moveTo(5, 5);
    // Starting from colour 1 shows that the operation itself stores 3: -1 is recorded as the
    // colour it stands for, neither as -1 nor as "keep the last one".
    b.edit([](Display& d) { d.drawingColor = 1; });
    op(b.screen, -1);
    EXPECT_EQ(b.at(5, 5), 3);
    EXPECT_EQ(b.d().drawingColor, 3);
  }
  // The border of a fill has its own range check; here the paint, 1, is valid and only the border
  // is not.
  Bench b;
  EXPECT_EQ(stopMessage([&] { b.screen.floodFill(5, 5, 1, 4); }), kIllegalFunctionCall);
}

// The limits are those of a signed 16-bit number: -32768 and 32767 are taken and kept in the
// cursor as passed, and the first value beyond each is refused.
TEST(Drawing, CoordinatesBeyondSixteenBitsAreRefused) {
  Bench b;
  EXPECT_EQ(stopMessage([&] { b.screen.lineTo(32768, 0, 3); }), kIllegalFunctionCall);
  EXPECT_EQ(stopMessage([&] { b.screen.moveTo(0, -32769); }), kIllegalFunctionCall);
  b.screen.moveTo(-32768, 32767);
  EXPECT_EQ(b.cursor(), Point(-32768, 32767));
}

// Time and outputs are separate counts on the clock. moveTo moves only the first; each of the two
// lineTo calls adds exactly one output, however many pixels it sets.
TEST(Drawing, EachOperationTakesTimeAndDrawingOnesCountAsOutput) {
  Bench b;
  Cycles t = b.clock.now();
  std::uint64_t outputs = b.clock.outputs();
  b.screen.moveTo(0, 0);
  EXPECT_GT(b.clock.now(), t);
  EXPECT_EQ(b.clock.outputs(), outputs);
  t = b.clock.now();
  b.screen.lineTo(1, 0, 3);
  Cycles shortLine = b.clock.now() - t;
  t = b.clock.now();
  // Goes on from (1, 0), so it covers 300 pixels against the 2 of the short line.
  b.screen.lineTo(300, 0, 3);
  EXPECT_GT(b.clock.now() - t, shortLine);  // pixels cost
  EXPECT_EQ(b.clock.outputs(), outputs + 2);
}

// ---- plot, lineTo, fillBox ---------------------------------------------------------------------

TEST(Plot, SetsOnePixelAndMovesTheCursorEvenOffTheScreen) {
  Bench b;
  b.screen.plot(319, 199, 2);
  EXPECT_EQ(b.lit(), Points({{319, 199}}));
  // Off the screen nothing is lit and nothing is brought onto the edge, yet cursor and colour
  // change as for a visible pixel. The second call leaves the cursor at (-1, 50), from where a
  // following lineTo would start.
  b.screen.plot(320, 50, 1);
  b.screen.plot(-1, 50, 1);
  EXPECT_EQ(b.lit(), Points({{319, 199}}));
  EXPECT_EQ(b.cursor(), Point(-1, 50));
  EXPECT_EQ(b.d().drawingColor, 1);
}

TEST(LineTo, PixelsFollowTheErrorTermFromTheFirstEnd) {
  struct Case {
    const char* name;
    Point from, to;
    Points pixels;
  };
  // Ends off the screen are brought onto it before the line is worked out: (-5, -5) to (-10, 300)
  // becomes column 0 from 0 to 199. An exact half steps away from the starting end, which is why
  // direction matters. From (0, 0) to (4, 2), y is 0.5 at x = 1 and goes to 1; from (4, 2) back,
  // the same 0.5 is reached coming down and goes to 0.
  const std::vector<Case> cases = {
      {"bottom edge below the screen", {85, 200}, {98, 200}, row(199, 85, 98)},
      {"horizontal beyond the right edge", {300, 20}, {323, 20}, row(20, 300, 319)},
      {"both ends off the screen", {-5, -5}, {-10, 300}, column(0, 0, 199)},
      {"single point", {7, 7}, {7, 7}, {{7, 7}}},
      {"shallow right", {0, 0}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {"shallow left: not the same pixels",
       {4, 2},
       {0, 0},
       {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      {"steep", {0, 0}, {1, 3}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {"diagonal up-left", {3, 3}, {0, 0}, {{3, 3}, {2, 2}, {1, 1}, {0, 0}}},
      {"equal differences take y as major", {10, 10}, {12, 12}, {{10, 10}, {11, 11}, {12, 12}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.screen.moveTo(c.from.first, c.from.second);
    b.screen.lineTo(c.to.first, c.to.second, 2);
    EXPECT_EQ(b.lit(), c.pixels);
    EXPECT_EQ(b.cursor(), c.to);  // as passed, even off the screen
    EXPECT_EQ(b.d().drawingColor, 2);
  }
}

TEST(FillBox, FillsEdgesIncludedBetweenCursorAndCorner) {
  struct Case {
    const char* name;
    Point from, to;
    int left, top, right, bottom;
  };
  const std::vector<Case> cases = {
      {"23 by 21", {100, 100}, {122, 120}, 100, 100, 122, 120},
      {"corners the other way", {122, 120}, {100, 100}, 100, 100, 122, 120},
      {"corners off the screen", {-40, 190}, {5, 400}, 0, 190, 5, 199},
      {"one pixel", {3, 4}, {3, 4}, 3, 4, 3, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    // The screen is filled with 3 and the box painted in 0, so the test also shows that colour 0
    // is really written and not treated as "nothing to draw".
    b.edit([](Display& d) {
      for (auto& r : d.pixels) r.fill(3);
    });
    b.screen.moveTo(c.from.first, c.from.second);
    b.screen.fillBox(c.to.first, c.to.second, 0);
    int cleared = 0;
    for (int y = 0; y < Display::kHeight; ++y) {
      for (int x = 0; x < Display::kWidth; ++x) {
        bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
        if (b.at(x, y) == 0) ++cleared;
        // ASSERT rather than EXPECT: a wrong box stops at its first bad pixel instead of reporting
        // thousands.
        ASSERT_EQ(b.at(x, y), inside ? 0 : 3) << x << "," << y;
      }
    }
    // Both edges count, hence the + 1: 23 * 21 = 483 pixels for the first case, and 6 * 10 = 60
    // for the one cut at the left and bottom edges.
    EXPECT_EQ(cleared, (c.right - c.left + 1) * (c.bottom - c.top + 1));
    EXPECT_EQ(b.cursor(), c.to);
  }
}

// ---- circle ------------------------------------------------------------------------------------

Points around(Point centre, const Points& offsets) {
  Points p;
  for (auto [dx, dy] : offsets) p.insert({centre.first + dx, centre.second + dy});
  return p;
}

TEST(Circle, SmallRadiiSetExactlyTheseOffsets) {
  struct Case {
    int r;
    Points offsets;
  };
  // These lists are exact, not approximate. Radius 0 is the centre alone, and radius 2 gives 12
  // pixels with the corners (2, 2) left out, so a change in rounding shows up here first.
  const std::vector<Case> cases = {
      {0, {{0, 0}}},
      {1, {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}},
      {2,
       {{2, 0},
        {-2, 0},
        {2, 1},
        {-2, 1},
        {2, -1},
        {-2, -1},
        {0, 2},
        {0, -2},
        {1, 2},
        {-1, 2},
        {1, -2},
        {-1, -2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.r);
    Bench b;
    b.screen.circle(50, 60, c.r, 1);
    EXPECT_EQ(b.lit(), around({50, 60}, c.offsets));
    EXPECT_EQ(b.cursor(), Point(50, 60));
    EXPECT_EQ(b.d().drawingColor, 1);
  }
}

TEST(Circle, RadiusElevenSpans23ColumnsAnd19RowsWithoutItsCentre) {
  Bench b;
  b.screen.circle(100, 100, 11, 2);
  Points p = b.lit();
  // Start values beyond any screen coordinate, so the first pixel replaces all four.
  int minX = 999, maxX = -999, minY = 999, maxY = -999;
  for (auto [x, y] : p) {
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  // 11 columns to either side of the centre but only 9 rows above and below it: the radius is
  // measured along x, and the height is smaller.
  EXPECT_EQ(minX, 89);
  EXPECT_EQ(maxX, 111);
  EXPECT_EQ(minY, 91);
  EXPECT_EQ(maxY, 109);
  EXPECT_FALSE(p.contains({100, 100}));
  // Mirror symmetric both ways.
  for (auto [x, y] : p) {
    // The mirror image of x about 100 is 200 - x: column 89 must be matched by column 111. The
    // same holds for rows.
    EXPECT_TRUE(p.contains({200 - x, y}) && p.contains({x, 200 - y})) << x << "," << y;
  }
}

TEST(Circle, PointsOffTheScreenAreSkippedNotMovedOntoIt) {
  Bench b;
  b.screen.circle(2, 100, 5, 3);
  Bench whole;
  // The same circle 48 columns further right, where it fits whole. Shifted back by 48, and with
  // the columns below 0 dropped, it is what must be left at the screen edge.
  whole.screen.circle(50, 100, 5, 3);
  Points expected;
  for (auto [x, y] : whole.lit()) {
    if (x - 48 >= 0) expected.insert({x - 48, y});
  }
  EXPECT_EQ(b.lit(), expected);
  // The leftmost point would be (-3, 100). Brought onto the screen it would land on (0, 100), a
  // pixel the ring itself doesn't touch.
  EXPECT_FALSE(b.lit().contains({0, 100}));
}

TEST(Circle, NegativeRadiusIsRefused) {
  Bench b;
  EXPECT_EQ(stopMessage([&] { b.screen.circle(10, 10, -1, 3); }), kIllegalFunctionCall);
}

// ---- floodFill ---------------------------------------------------------------------------------

// The area by its definition: every pixel reached through horizontal and vertical neighbours
// without passing the border colour.
void referenceFill(Bench& b, int x, int y, int paint, int border) {
  // The start must be on the screen, as it is used as an index unchecked; floodFill itself also
  // takes starts outside.
  if (b.at(x, y) == border) return;
  std::vector<std::vector<bool>> seen(Display::kHeight, std::vector<bool>(Display::kWidth));
  std::queue<Point> todo;
  todo.push({x, y});
  // Marked when queued, not when painted, so no pixel enters the queue twice and the loop ends.
  seen[y][x] = true;
  while (!todo.empty()) {
    auto [px, py] = todo.front();
    todo.pop();
    b.put(px, py, paint);
    for (auto [dx, dy] : {Point{1, 0}, Point{-1, 0}, Point{0, 1}, Point{0, -1}}) {
      int nx = px + dx, ny = py + dy;
      if (nx < 0 || nx >= Display::kWidth || ny < 0 || ny >= Display::kHeight) continue;
      // Only the border colour stops the spread. A pixel that already has the paint colour is
      // passed through, so "already painted" can't serve as the test for "already visited"; that
      // is what seen is for.
      if (seen[ny][nx] || b.at(nx, ny) == border) continue;
      seen[ny][nx] = true;
      todo.push({nx, ny});
    }
  }
}

TEST(FloodFill, StartingOnTheBorderColourChangesNothing) {
  Bench b;
  b.screen.circle(100, 100, 10, 3);
  Points before = b.lit();
  // (110, 100) is the rightmost pixel of the ring, so it has the border colour. No pixel changes,
  // but the cursor and the drawing colour are still set.
  b.screen.floodFill(110, 100, 2, 3);
  EXPECT_EQ(b.lit(), before);
  EXPECT_EQ(b.cursor(), Point(110, 100));
  EXPECT_EQ(b.d().drawingColor, 2);
}

TEST(FloodFill, FillsTheInsideOfARingAndNothingElse) {
  Bench b;
  b.screen.circle(100, 100, 10, 3);
  Bench expected;
  expected.screen.circle(100, 100, 10, 3);
  referenceFill(expected, 100, 100, 2, 3);
  b.screen.floodFill(100, 100, 2, 3);
  EXPECT_EQ(b.d().pixels, expected.d().pixels);
  EXPECT_EQ(b.at(0, 0), 0);
  EXPECT_EQ(b.at(100, 100), 2);
}

TEST(FloodFill, BorderMinusOneIsThePaintColour) {
  Bench b;
  b.screen.moveTo(0, 150);
  b.screen.lineTo(319, 150, 3);
  // The fill starts below the line at row 150 and must stop there, which makes rows 150 to 199 all
  // 3. Column 37 stands for the whole width.
  b.screen.floodFill(10, 190, 3, -1);
  for (int y = 0; y < Display::kHeight; ++y) {
    ASSERT_EQ(b.at(37, y), y >= 150 ? 3 : 0) << y;
  }
}

TEST(FloodFill, StartOffTheScreenIsBroughtOntoIt) {
  Bench b;
  // The start is moved to the nearest pixel, (0, 199). With no border on the screen the fill
  // covers all 64000 pixels, while the cursor keeps the values passed.
  b.screen.floodFill(-50, 500, 1, 3);
  EXPECT_EQ(b.lit().size(), static_cast<std::size_t>(Display::kWidth * Display::kHeight));
  EXPECT_EQ(b.cursor(), Point(-50, 500));
}

// Mazes of lines make runs that must be found beyond the run that led to them (combs, spirals,
// pockets that open downward and upward).
TEST(FloodFill, MatchesTheAreaByDefinitionOnTangledShapes) {
  // A fixed seed makes every run draw the same shapes, so a failing shape number can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&](int n) {
    // Unsigned arithmetic wraps on overflow by definition. The low 8 bits are dropped because in
    // this kind of generator they repeat after a short period.
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  };
  for (int shape = 0; shape < 12; ++shape) {
    SCOPED_TRACE(shape);
    Bench b, expected;
    for (Bench* t : {&b, &expected}) t->screen.moveTo(160, 100);
    int lines = 10 + shape * 6;
    for (int i = 0; i < lines; ++i) {
      // x runs from -5 to 324 and y from -5 to 204, so some ends lie off the screen. The numbers
      // are drawn once, outside the inner loop, so that both benches get the same line. Colours
      // include 2, the paint colour, which may or may not be the border.
      int x = next(330) - 5, y = next(210) - 5, c = 1 + next(3);
      for (Bench* t : {&b, &expected}) t->screen.lineTo(x, y, c);
    }
    // A pocket holding the paint colour already: still filled once, and the fill ends.
    for (Bench* t : {&b, &expected}) t->put(5, 5, 2);
    int sx = next(320), sy = next(200), border = 1 + next(3);
    referenceFill(expected, sx, sy, 2, border);
    b.screen.floodFill(sx, sy, 2, border);
    EXPECT_EQ(b.d().pixels, expected.d().pixels);
  }
}

TEST(FloodFill, AFullStoreOfPendingRunsIsOutOfMemory) {
  Bench b;
  // Vertical bars make every row a row of separate runs.
  for (int x = 1; x < Display::kWidth; x += 2) {
    b.screen.moveTo(x, 0);
    b.screen.lineTo(x, 198, 3);
  }
  b.screen.setFloodStore(8);
  EXPECT_EQ(stopMessage([&] { b.screen.floodFill(0, 0, 2, 3); }), kOutOfMemory);
  Bench roomy;
  for (int x = 1; x < Display::kWidth; x += 2) {
    roomy.screen.moveTo(x, 0);
    roomy.screen.lineTo(x, 198, 3);
  }
  roomy.screen.floodFill(0, 0, 2, 3);  // the default store is enough
  // The last shaft can be reached only along row 199 and then upward, so paint at its top shows
  // that the fill got through.
  EXPECT_EQ(roomy.at(318, 0), 2);
}

// ---- getSprite, putSprite ----------------------------------------------------------------------

TEST(GetSprite, LayoutIsWidthInBitsHeightThenPackedRows) {
  Bench b;
  const int values[2][5] = {{1, 2, 3, 0, 2}, {3, 0, 1, 1, 3}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 5; ++x) b.put(10 + x, 20 + y, values[y][x]);
  }
  const std::vector<std::uint8_t> expected = {
      10,         0,          2, 0,  // 5 pixels = 10 bits; 2 rows
      0b01101100, 0b10000000,        // 1 2 3 0 | 2 (padded)
      0b11000101, 0b11000000,        // 3 0 1 1 | 3
  };
  // Any two opposite corners name the same area and give the same bytes, top row first. Only the
  // cursor tells them apart, as it ends on the second corner.
  for (auto [corner1, corner2] :
       {std::pair{Point{10, 20}, Point{14, 21}}, std::pair{Point{14, 21}, Point{10, 20}},
        std::pair{Point{10, 21}, Point{14, 20}}}) {
    SCOPED_TRACE(testing::Message() << corner1.first << "," << corner1.second);
    // Filled with 0xEE so that bytes or padding bits left unwritten show: the last 6 bits of each
    // row must come out as 0.
    std::vector<std::uint8_t> buf(expected.size(), 0xEE);
    b.screen.getSprite(corner1.first, corner1.second, corner2.first, corner2.second, buf);
    EXPECT_EQ(buf, expected);
    EXPECT_EQ(b.cursor(), corner2);
  }
}

TEST(GetSprite, RefusesASmallBufferAndCornersOffTheScreen) {
  Bench b;
  std::vector<std::uint8_t> sights(134);
  // 21 pixels are 42 bits, which round up to 6 bytes a row; 130 bytes is an exact fit and 129 is
  // refused.
  b.screen.getSprite(100, 100, 120, 120, std::span(sights).first(130));  // 4 + 21 * 6
  EXPECT_EQ(
      stopMessage([&] { b.screen.getSprite(100, 100, 120, 120, std::span(sights).first(129)); }),
      kIllegalFunctionCall);
  // Unlike lineTo and fillBox, a capture doesn't bring corners onto the screen: one coordinate
  // outside is enough to refuse it.
  for (auto c : {std::array{-1, 0, 5, 5}, std::array{0, 0, 320, 5}, std::array{0, 200, 5, 5},
                 std::array{0, 0, 5, -1}}) {
    SCOPED_TRACE(testing::Message() << c[0] << "," << c[1] << "," << c[2] << "," << c[3]);
    EXPECT_EQ(stopMessage([&] { b.screen.getSprite(c[0], c[1], c[2], c[3], sights); }),
              kIllegalFunctionCall);
  }
}

TEST(PutSprite, TwiceAtTheSameCornerRestoresTheScreen) {
  Bench b;
  b.screen.circle(110, 110, 5, 3);
  b.screen.moveTo(100, 110);
  b.screen.lineTo(120, 110, 3);
  std::vector<std::uint8_t> sights(134);
  b.screen.getSprite(100, 100, 120, 120, sights);
  // The background is drawn after the capture, so the sprite goes onto pixels it has never seen.
  // Exclusive or undoes itself whatever lies beneath: 2 with 3 gives 1, and 1 with 3 gives 2
  // again.
  b.screen.moveTo(0, 0);
  b.screen.lineTo(319, 199, 2);
  b.screen.circle(130, 110, 30, 1);
  auto before = b.d().pixels;
  b.screen.putSprite(120, 100, sights, -1);
  // Without this, a putSprite that did nothing would pass the test.
  EXPECT_NE(b.d().pixels, before);
  b.screen.putSprite(120, 100, sights, -1);
  EXPECT_EQ(b.d().pixels, before);
  EXPECT_EQ(b.cursor(), Point(120, 100));
}

TEST(PutSprite, ActionsCombineStoredAndShownValues) {
  // One row of the four stored values 0..3 onto a screen row holding 2 everywhere.
  const std::vector<std::uint8_t> sprite = {8, 0, 1, 0, 0b00011011};
  struct Case {
    int action;
    std::array<int, 4> result;
  };
  // Each result is the stored value 0, 1, 2, 3 combined bit by bit with the 2 on the screen. For
  // stored 1: exclusive or gives 3, copy 1, inverted copy 3 - 1 = 2, or gives 3, and gives 0.
  const std::vector<Case> cases = {
      {-1, {2, 3, 0, 1}},  // exclusive or
      {0, {0, 1, 2, 3}},   // copy
      {1, {3, 2, 1, 0}},   // inverted copy
      {2, {2, 3, 2, 3}},   // or
      {3, {0, 0, 2, 2}},   // and
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    Bench b;
    // Columns 314 to 319 hold 2, two more than the sprite covers on its left, so that column 315
    // can show a write outside the sprite.
    for (int x = 0; x < 6; ++x) b.put(316 - 2 + x, 199, 2);
    b.screen.putSprite(316, 199, sprite, c.action);  // its last pixel on the last one of the screen
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.at(316 + x, 199), c.result[x]) << x;
    EXPECT_EQ(b.at(315, 199), 2);
  }
}

TEST(PutSprite, RefusedCalls) {
  const std::vector<std::uint8_t> sprite = {8, 0, 2, 0, 0xFF, 0xFF};  // 4 by 2
  struct Case {
    const char* name;
    int x, y, action;
    std::vector<std::uint8_t> buffer;
  };
  // The whole sprite has to fit: 4 pixels from x = 317 would end at 320, and 2 rows from y = 199
  // at 200. The header asks for 4 + 2 bytes, so 5 are too few.
  const std::vector<Case> cases = {
      {"bottom-right pixel right of the screen", 317, 0, -1, sprite},
      {"bottom-right pixel below the screen", 0, 199, -1, sprite},
      {"negative corner", -1, 0, -1, sprite},
      {"unknown action", 0, 0, 4, sprite},
      {"unknown negative action", 0, 0, -2, sprite},
      {"buffer shorter than its rows", 0, 0, -1, {8, 0, 2, 0, 0xFF}},
      {"buffer shorter than the header", 0, 0, -1, {8, 0, 2}},
      {"empty capture", 0, 0, -1, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    EXPECT_EQ(stopMessage([&] { b.screen.putSprite(c.x, c.y, c.buffer, c.action); }),
              kIllegalFunctionCall);
    // The refusal comes before the first pixel; a sprite is never put in part.
    EXPECT_TRUE(b.lit().empty());
  }
}

// ---- drawTurtle --------------------------------------------------------------------------------

TEST(Turtle, UpTwoRightFourFromTheGroundLine) {
  Bench b;
  b.screen.plot(0, 180, 3);
  b.screen.drawTurtle("U2R4");
  Points expected = column(0, 178, 180);
  // The corner (0, 178) belongs to both strokes; a set holds it once.
  expected.merge(row(178, 0, 4));
  EXPECT_EQ(b.lit(), expected);
  EXPECT_EQ(b.cursor(), Point(4, 178));
}

TEST(Turtle, APenOffTheScreenGoesOnFromWhereItWasComputed) {
  Bench b;
  b.screen.plot(300, 180, 3);
  b.screen.drawTurtle("R23");
  EXPECT_EQ(b.cursor(), Point(323, 180));
  EXPECT_EQ(b.lit(), row(180, 300, 319));
  // The position and the drawing part ways: the line is set in column 319, but the pen stays at
  // 323. That is why L10 below ends at 313 and not at 309.
  b.screen.drawTurtle("U5");  // drawn on the edge, from 323 brought onto it
  EXPECT_EQ(b.cursor(), Point(323, 175));
  Points expected = row(180, 300, 319);
  expected.merge(column(319, 175, 180));
  EXPECT_EQ(b.lit(), expected);
  b.screen.drawTurtle("L10");  // from 323 back to 313
  expected.merge(row(175, 313, 319));
  EXPECT_EQ(b.lit(), expected);
}

TEST(Turtle, MovesAndTheirEndPoints) {
  struct Case {
    const char* commands;
    Point end;
    Points pixels;
  };
  // E, F, G and H are the diagonals, starting up-right and going clockwise. A missing count is 1,
  // while R0 still sets the pixel under the pen. B moves without drawing, N draws and comes back.
  // M with signs is relative, without them absolute. Scale is in quarters of a pixel: S2R3 is 3 *
  // 2 / 4 = 1.5, rounded to 2.
  const std::vector<Case> cases = {
      {"E2", {102, 98}, {{100, 100}, {101, 99}, {102, 98}}},
      {"F2", {102, 102}, {{100, 100}, {101, 101}, {102, 102}}},
      {"G", {99, 101}, {{100, 100}, {99, 101}}},
      {"H1", {99, 99}, {{100, 100}, {99, 99}}},
      {"d 3 ; l2",
       {98, 103},
       [] {
         Points p = column(100, 100, 103);
         p.merge(row(103, 98, 100));
         return p;
       }()},
      {"  ;;R0;", {100, 100}, {{100, 100}}},
      {"R1 2", {112, 100}, row(100, 100, 112)},  // blanks inside a count are skipped too
      {"BR5D1", {105, 101}, {{105, 100}, {105, 101}}},
      {"NR3D2",
       {100, 102},
       [] {
         Points p = row(100, 100, 103);
         p.merge(column(100, 100, 102));
         return p;
       }()},
      {"M105,100", {105, 100}, row(100, 100, 105)},
      {"M+2,-3", {102, 97}, {{100, 100}, {101, 99}, {101, 98}, {102, 97}}},
      {"BM-1,+0R1", {100, 100}, {{99, 100}, {100, 100}}},
      {"C1R2", {102, 100}, row(100, 100, 102)},
      {"A1R2", {100, 98}, column(100, 98, 100)},  // a quarter turn anticlockwise: right goes up
      {"A2U2", {100, 102}, column(100, 100, 102)},
      {"S8R2", {104, 100}, row(100, 100, 104)},  // 8/4 pixels a unit
      {"S2R3", {102, 100}, row(100, 100, 102)},  // 1.5 pixels rounded
      {"", {100, 100}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commands);
    // A new Bench for each case, so that no angle, scale or colour set by one can reach the next.
    Bench b;
    b.screen.moveTo(100, 100);
    b.screen.drawTurtle(c.commands);
    EXPECT_EQ(b.lit(), c.pixels);
    EXPECT_EQ(b.cursor(), c.end);
  }
}

TEST(Turtle, DrawsInTheColourOfTheLastDrawingOperation) {
  Bench b;
  b.screen.moveTo(10, 10);
  // A line of one pixel, used to make 1 the drawing colour that the turtle takes over.
  b.screen.lineTo(10, 10, 1);
  b.screen.drawTurtle("R2");
  EXPECT_EQ(b.at(12, 10), 1);
  b.screen.plot(10, 20, -1);
  b.screen.drawTurtle("R2");
  EXPECT_EQ(b.at(12, 20), 3);
  // C isn't limited to its own string: it sets the same drawing colour that the other operations
  // use.
  b.screen.drawTurtle("C2R2");
  EXPECT_EQ(b.at(14, 20), 2);
  EXPECT_EQ(b.d().drawingColor, 2);
}

TEST(Turtle, ReferencesRunTheVariablesCurrentText) {
  Bench b;
  Text inner = "R2";
  // Inner is reached through outer, so this covers a reference within a reference and the return
  // to the U1 that follows it.
  Text outer = "U1X" + b.screen.stringRef(inner) + "U1";
  Text ref = b.screen.stringRef(outer);
  ASSERT_EQ(ref.size(), 3u);
  // A reference is three bytes: the mark 3, then the handle with its low byte first.
  EXPECT_EQ(ref[0], 3);
  EXPECT_EQ(b.screen.stringRef(outer), ref);  // the same variable keeps its handle
  b.screen.plot(50, 50, 3);
  b.screen.drawTurtle("x" + ref + ";R1");
  // From (50, 50): U1, the inner R2 and U1 lead to (52, 48), and the R1 after the reference to
  // (53, 48).
  EXPECT_EQ(b.cursor(), Point(53, 48));
  inner = "L2";  // the text as it is when the commands run
  b.screen.drawTurtle("X" + ref);
  EXPECT_EQ(b.cursor(), Point(51, 46));
}

// The two handle bytes are taken as they stand, even when they look like a blank, a ';', a digit
// or the mark itself.
TEST(Turtle, ReferenceBytesAreNotReadAsCommands) {
  Bench b;
  // 0x104 variables, so that handles go past one byte. The vector gets its full size here because
  // a reference follows the variable itself, and growing would move the elements.
  std::vector<Text> variables(0x104);
  std::vector<Text> refs;
  for (std::size_t k = 0; k < variables.size(); ++k) {
    // Handles are given out from 1 upward, so the variable with handle h holds "R" and h. Where
    // the pen ends then tells which variable was run: handle 0x20 ends at x = 32.
    variables[k] = "R" + std::to_string(k + 1);
    refs.push_back(b.screen.stringRef(variables[k]));
  }
  for (int handle : {0x20, 0x3B, 0x35, 0x103, 0x0D}) {
    SCOPED_TRACE(handle);
    const Text& ref = refs[static_cast<std::size_t>(handle - 1)];
    ASSERT_EQ(static_cast<std::uint8_t>(ref[1]), handle & 0xFF);
    ASSERT_EQ(static_cast<std::uint8_t>(ref[2]), handle >> 8);
    b.screen.moveTo(0, 10);
    // D1 directly after the handle shows that exactly three bytes were consumed, no more and no
    // fewer.
    b.screen.drawTurtle("X" + ref + "D1");
    EXPECT_EQ(b.cursor(), Point(handle, 11));
  }
}

TEST(Turtle, RefusedCommands) {
  Bench b;
  Text self;
  // The reference is taken while the variable is still empty, and the text containing it is
  // assigned afterwards; this works because a reference means the variable, not its text at that
  // moment.
  self = "R1X" + b.screen.stringRef(self);
  Text known = "R1";
  Text knownRef = b.screen.stringRef(known);
  struct Case {
    const char* name;
    Text commands;
    const char* message;
  };
  // The length is checked before the mark: "XAB" is too short and thus an illegal call, while
  // three bytes with a wrong mark are a type mismatch. Texts with a zero byte are given their
  // length, as a plain literal would end at it. The digit limit counts characters, so R000001 is
  // refused though its value is 1.
  const std::vector<Case> cases = {
      {"not a command", "R2Q", kIllegalFunctionCall},
      {"digits alone", "12", kIllegalFunctionCall},
      {"six digits", "R000001", kIllegalFunctionCall},
      {"X with two characters", "X" + knownRef.substr(0, 2), kIllegalFunctionCall},
      {"X at the end", "R1X", kIllegalFunctionCall},
      {"two characters without the mark", "XAB", kIllegalFunctionCall},
      {"reference without the mark", "X" + Text("\x04\x01\x00", 3), kTypeMismatch},
      {"unknown handle", "X" + Text("\x03\x99\x00", 3), kIllegalFunctionCall},
      {"endless self-reference", self, kOutOfMemory},
      {"colour above 3", "C4", kIllegalFunctionCall},
      {"angle above 3", "A4", kIllegalFunctionCall},
      {"scale above 255", "S256", kIllegalFunctionCall},
      {"colour without a number", "CR1", kIllegalFunctionCall},
      {"move without a comma", "M10", kIllegalFunctionCall},
      {"move without a second number", "M10,", kIllegalFunctionCall},
      {"beyond 16-bit coordinates", "R32767", kIllegalFunctionCall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one Bench because the references belong to its Screen. Commands before an
    // error do move the pen, so each case starts again from (100, 100); R32767 from there goes
    // past 32767.
    b.screen.moveTo(100, 100);
    EXPECT_EQ(stopMessage([&] { b.screen.drawTurtle(c.commands); }), c.message);
  }
}

// Commands run as they are read, with no check of the whole string first and no undoing: R3 is
// drawn before Z is found.
TEST(Turtle, MovesBeforeAnErrorStayDrawn) {
  Bench b;
  b.screen.moveTo(0, 0);
  EXPECT_EQ(stopMessage([&] { b.screen.drawTurtle("R3Z"); }), kIllegalFunctionCall);
  EXPECT_EQ(b.lit(), row(0, 0, 3));
  EXPECT_EQ(b.cursor(), Point(3, 0));
}

// Making a reference draws nothing, so the text screen is no reason to refuse it, but it takes
// time like the other calls.
TEST(StringRef, WorksOnEitherScreen) {
  Bench b;
  b.edit([](Display& d) { d.mode = ScreenMode::kText; });
  Text v = "R1";
  Cycles t = b.clock.now();
  Text ref = b.screen.stringRef(v);
  EXPECT_EQ(ref.size(), 3u);
  EXPECT_GT(b.clock.now(), t);
}

}  // namespace
}  // namespace skyward
