// Writes the keys typed in the window as an input script, so the run can be replayed headless.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "hosts/live/key_map.h"
#include "io/recording.h"
#include "platform/host.h"
#include "platform/key_queue.h"

namespace skyward {

class KeyRecorder {
 public:
  // Into a stream (a file), flushed at each line.
  explicit KeyRecorder(std::ostream& out)
      : write_([&out](std::string_view text) {
          out.write(text.data(), static_cast<std::streamsize>(text.size()));
          out.flush();
          return out.good();
        }) {}
  // Into a text kept in memory (the page's, which has no streams).
  explicit KeyRecorder(std::string& out)
      : write_([&out](std::string_view text) {
          out += text;
          return true;
        }) {}

  // The first lines: the format, the revision of the costs, the time of day at the start and,
  // when it is not 1, the machine speed.
  void header(const TimeOfDay& start, double speed) { put(recordingHeader(start, speed)); }
  // One line per key, at the virtual millisecond it reaches the queue. A key no token names is
  // left out.
  void key(std::int64_t ms, Key k) {
    auto token = keymap::scriptToken(k);
    if (!token) return;
    put(std::to_string(ms) + ' ' + std::string(*token) + '\n');
  }
  bool good() const { return good_; }

 private:
  void put(std::string_view text) { good_ = write_(text) && good_; }

  std::function<bool(std::string_view)> write_;
  bool good_ = true;
};

}  // namespace skyward
