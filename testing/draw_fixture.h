// A screen on its own for the drawing tests: the graphics screen shown, and a way into its state.
#pragma once

#include <set>
#include <utility>

#include "platform/clock.h"
#include "platform/font.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/text_refs.h"

namespace skyward {

// Reaches what only the screen itself may change: the mode, the pixels, the fill's store.
struct ScreenTestAccess {
  static Display& display(Screen& s) { return s.d_; }
  static void setFloodStore(Screen& s, std::size_t n) { s.floodStore_ = n; }
};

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
  Keyboard keyboard{clock};
  NoHost host;
  Font font;
  TextRefs refs;
  Screen screen{clock, keyboard, host, font, refs};

  Bench() { d().mode = ScreenMode::kGraphics; }
  Display& d() { return ScreenTestAccess::display(screen); }
  int at(int x, int y) {
    return d().pixels[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
  }
  void put(int x, int y, int v) {
    d().pixels[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
        static_cast<std::uint8_t>(v);
  }
  // Every pixel that is not 0.
  Points lit() {
    Points p;
    for (int y = 0; y < Display::kHeight; ++y) {
      for (int x = 0; x < Display::kWidth; ++x) {
        if (at(x, y) != 0) p.insert({x, y});
      }
    }
    return p;
  }
  std::pair<int, int> cursor() { return {d().cursorX, d().cursorY}; }
};

}  // namespace drawtest
}  // namespace skyward
