// A screen on its own for the drawing tests: the graphics screen shown, and a way into its state.
#pragma once

#include <set>
#include <utility>

#include "platform/clock.h"
#include "platform/font.h"
#include "platform/host.h"
#include "platform/key_queue.h"
#include "platform/screen.h"
#include "platform/text_refs.h"

namespace skyward {

namespace drawtest {

struct NoHost : Host {
  void idle(Clock&) override {}
  TimeOfDay timeOfDay(Cycles) const override { return {}; }
};

using Point = std::pair<int, int>;
using Points = std::set<Point>;

// A graphics screen, all pixels 0, cursor (160, 100), drawing colour 3.
struct Bench {
  Clock clock;
  KeyQueue keyQueue{clock};
  NoHost host;
  Font font;
  TextRefs refs;
  Screen screen{clock, keyQueue, host, font, refs};

  Bench() {
    edit([](Display& d) { d.mode = ScreenMode::kGraphics; });
  }
  const Display& d() const { return screen.display(); }
  // Changes the screen's state directly (a mode, colours, pixels), past the drawing calls.
  template <class Change>
  void edit(Change change) {
    Display changed = screen.display();
    change(changed);
    screen.load(changed);
  }
  int at(int x, int y) const {
    return d().pixels[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
  }
  void put(int x, int y, int v) {
    edit([&](Display& d) {
      d.pixels[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(v);
    });
  }
  // Every pixel that is not 0.
  Points lit() const {
    Points p;
    for (int y = 0; y < Display::kHeight; ++y) {
      for (int x = 0; x < Display::kWidth; ++x) {
        if (at(x, y) != 0) p.insert({x, y});
      }
    }
    return p;
  }
  std::pair<int, int> cursor() const { return {d().cursorX, d().cursorY}; }
};

}  // namespace drawtest
}  // namespace skyward
