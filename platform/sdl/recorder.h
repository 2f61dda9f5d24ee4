// Writes the keys typed in the window as an input script, so the run can be replayed headless.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/sdl/key_map.h"

namespace skyward {

class KeyRecorder {
 public:
  explicit KeyRecorder(std::ostream& out) : out_(out) {}

  // The first lines: the time of day at the start and, when it is not 1, the machine speed.
  void header(const TimeOfDay& start, double speed) {
    out_ << fmt::format("# skyward input script, recorded; --clock {:02}:{:02}:{:02}.{:02}\n",
                        start.hours, start.minutes, start.seconds, start.hundredths);
    if (speed != 1.0) out_ << fmt::format("# recorded with --speed {}\n", speed);
    out_.flush();
  }
  // One line per key, at the virtual millisecond it reaches the queue. A key no token names is
  // left out.
  void key(std::int64_t ms, Key k) {
    auto token = keymap::scriptToken(k);
    if (!token) return;
    out_ << ms << ' ' << *token << '\n';
    out_.flush();
  }
  bool good() const { return out_.good(); }

 private:
  std::ostream& out_;
};

}  // namespace skyward
