// The opening screen: the block logo, then the palettes blink under the caption and the greeting.
#include <array>
#include <initializer_list>

#include "app/screens.h"

namespace skyward {
namespace {

struct Point {
  int x, y;
};

struct Stroke {
  Point start;
  std::initializer_list<Point> to;
};

// Two slanting frames crossed by a long bar; points at y 200 land on the bottom row.
const std::array<Stroke, 17> kStrokes = {{
    {{20, 40}, {{160, 40}, {166, 50}, {40, 50}, {87, 120}, {112, 120}, {120, 130}, {80, 130}}},
    {{20, 40}, {{80, 130}}},
    {{20, 40}, {{0, 70}, {60, 160}, {100, 160}}},
    {{60, 160}, {{80, 130}}},
    {{100, 160}, {{120, 130}}},
    {{166, 50}, {{146, 80}, {60, 80}}},
    {{66, 170}, {{71, 160}}},
    {{66, 170}, {{86, 200}, {200, 30}, {180, 0}, {152, 40}}},
    {{125, 80}, {{98, 120}}},
    {{180, 0}, {{190, 0}, {210, 30}, {200, 30}}},
    {{210, 30}, {{97, 200}}},
    {{204, 40}, {{230, 40}, {290, 130}, {142, 130}}},
    {{198, 50}, {{222, 50}, {270, 120}, {150, 120}}},
    {{178, 80}, {{203, 80}, {222, 50}}},
    {{203, 80}, {{230, 120}}},
    {{290, 130}, {{270, 160}, {122, 160}}},
    {{85, 200}, {{98, 200}}},
}};

struct Fill {
  Point at;
  int paint;
};

// The bar first, then the faces; every fill stops at colour 3.
constexpr std::array<Fill, 11> kFills = {{
    {{140, 100}, 3},
    {{160, 100}, 1},
    {{100, 70}, 1},
    {{150, 150}, 1},
    {{200, 70}, 1},
    {{100, 150}, 1},
    {{40, 100}, 3},
    {{240, 100}, 3},
    {{65, 100}, 2},
    {{260, 100}, 2},
    {{195, 20}, 2},
}};

// The only pacing of the splash: the palette set again and again.
constexpr int kDelayCalls = 300;
constexpr int kDrawColor = 3;

}  // namespace

void showSplash(Game& g) {
  Screen& sc = g.platform.screen;
  sc.clearScreen();
  sc.setScreenMode(1, 0);
  sc.setColor(0, 1);
  sc.hideKeyLine();

  for (const Stroke& stroke : kStrokes) {
    sc.moveTo(stroke.start.x, stroke.start.y);
    for (const Point& p : stroke.to) sc.lineTo(p.x, p.y, kDrawColor);
  }
  for (const Fill& f : kFills) sc.floodFill(f.at.x, f.at.y, f.paint, kDrawColor);

  const Text blanks(11, ' ');
  // The test comes first: three cycles run in full, the fourth ends here at once.
  int cycle = 0;
  for (;;) {
    ++cycle;
    if (cycle == 4) return;
    for (int delay = 0; delay < kDelayCalls; ++delay) sc.setColor(0, 0);
    sc.locate(2, 8);
    sc.printText("QUILM DISK", true);
    sc.locate(23, 25);
    sc.printText(blanks, true);
    for (int delay = 0; delay < kDelayCalls; ++delay) sc.setColor(0, 1);
    sc.locate(2, 8);
    sc.printText(blanks, true);
    sc.locate(23, 25);
    sc.printText(g.platform.text.charText(1) + "  ENJOY! " + g.platform.text.charText(1), true);
  }
}

}  // namespace skyward
