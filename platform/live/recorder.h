// Writes the keys typed in the window as an input script, so the run can be replayed headless.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/live/key_map.h"
#include "platform/recording.h"

namespace skyward {

class KeyRecorder {
 public:
  explicit KeyRecorder(std::ostream& out) : out_(out) {}

  // The first lines: the format, the revision of the costs, the time of day at the start and,
  // when it is not 1, the machine speed.
  void header(const TimeOfDay& start, double speed) {
    out_ << recordingHeader(start, speed);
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
