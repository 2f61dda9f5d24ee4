// A small stage for the screens: a platform on a scripted host, a font that can be read back, and
// helpers to type keys and to read what the screen shows.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "platform/platform.h"

namespace skyward::testing {

// The script has no key left and the program waits for one.
struct OutOfKeys : std::runtime_error {
  OutOfKeys() : std::runtime_error("the program waits for a key and none is left") {}
};

// Idles by jumping to the next scheduled key and keeps a picture of the screen at every wait, so
// a test sees each screen as the player saw it while it asked for a key.
class ScriptHost : public Host {
 public:
  void idle(Clock& clock) override {
    if (platform) waits.push_back(platform->screen.display());
    const Cycles next = platform ? platform->keyQueue.nextScheduled() : kNever;
    if (next == kNever) throw OutOfKeys{};
    clock.advanceTo(next);
  }
  TimeOfDay timeOfDay(Cycles now) const override {
    const auto hundredths = static_cast<int>(now * 100 / kTimerHz);
    return {12, 0, (hundredths / 100) % 60, hundredths % 100};
  }

  Platform* platform = nullptr;
  std::vector<Display> waits;
};

// Each glyph carries its own code in its top row, so text drawn on the graphics screen reads back.
inline Font readableFont() {
  Font f;
  for (int code = 0; code < 256; ++code) f.glyphs[code][0] = static_cast<std::uint8_t>(code);
  return f;
}

namespace keys {
inline Key ch(char c) {
  return {static_cast<std::uint8_t>(c), 0};
}
inline const Key kEnter{13, scan::kEnter};
inline const Key kEsc{27, scan::kEsc};
inline const Key kUp{0, scan::kUp};
inline const Key kDown{0, scan::kDown};
inline const Key kLeft{0, scan::kLeft};
inline const Key kRight{0, scan::kRight};
inline const Key kF1{0, scan::kF1};
}  // namespace keys

struct Rig {
  Rig() : platform(host, font), game(platform) {
    host.platform = &platform;
    platform.screen.start();
  }

  // Keys typed at a virtual time, in milliseconds from the start.
  void typeAt(std::int64_t ms, const std::vector<Key>& ks) {
    for (const Key& k : ks) platform.keyQueue.schedule(cyclesFromMs(ms), k);
  }
  void typeAt(std::int64_t ms, std::string_view chars) {
    for (char c : chars) platform.keyQueue.schedule(cyclesFromMs(ms), keys::ch(c));
  }

  const Display& screen() const { return platform.screen.display(); }
  // The last picture taken while the program waited for a key.
  const Display& lastWait() const {
    if (host.waits.empty()) throw std::logic_error("the program never waited for a key");
    return host.waits.back();
  }

  ScriptHost host;
  Font font = readableFont();
  Platform platform;
  Game game;
};

// Row 1..25 of the text screen, its `width` characters.
inline std::string textRow(const Display& d, int row) {
  std::string s;
  for (int c = 0; c < d.width; ++c) s.push_back(static_cast<char>(d.cells[row - 1][c].ch));
  return s;
}

// Row 1..25 of the graphics screen, read back through the glyphs' top rows: 40 characters, a cell
// never drawn reads as a blank.
inline std::string graphicsRow(const Display& d, int row) {
  std::string s;
  for (int c = 0; c < 40; ++c) {
    int code = 0;
    for (int x = 0; x < 8; ++x) {
      if (d.pixels[8 * (row - 1)][8 * c + x] == 3) code |= 1 << (7 - x);
    }
    s.push_back(code == 0 ? ' ' : static_cast<char>(code));
  }
  return s;
}

// The text at row, column, as it stands on either screen.
inline std::string textAt(const Display& d, int row, int column, std::size_t length) {
  const std::string line = d.mode == ScreenMode::kText ? textRow(d, row) : graphicsRow(d, row);
  return line.substr(static_cast<std::size_t>(column - 1), length);
}

// A row that holds exactly `text` from `column` and blanks elsewhere (40 columns).
inline std::string rowOf(int column, std::string_view text) {
  std::string s(40, ' ');
  s.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  return s;
}

}  // namespace skyward::testing
