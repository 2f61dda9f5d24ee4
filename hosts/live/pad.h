// A game controller as the keys it types, the same in the window and the page: its buttons and
// left stick through keymap::pad, and a direction held down typing its arrow again, as a held key
// does.
#pragma once

#include <cstdint>
#include <optional>

#include "hosts/live/key_map.h"
#include "hosts/live/pacing.h"
#include "platform/key_queue.h"

namespace skyward {

class PadKeys {
 public:
  static constexpr std::int64_t kRepeatDelayNs = 300 * pacing::kNsPerMs;
  static constexpr std::int64_t kRepeatNs = 60 * pacing::kNsPerMs;

  // A button (numbered as keymap::pad numbers them) pressed or let go: the key it types now. A
  // d-pad direction stays held until a button is let go.
  std::optional<Key> button(int number, bool down, std::int64_t nowNs) {
    if (!down) {
      if (held_ && held_->fromPad) held_.reset();
      return std::nullopt;
    }
    auto k = keymap::pad::keyFromButton(number);
    if (k && k->ch == 0) held_ = Held{*k, nowNs + kRepeatDelayNs, true};
    return k;
  }
  // The left stick at x, y (right and down positive, to keymap::pad::kStickFar): the key of a new
  // direction, held until the stick points elsewhere or goes back to the middle.
  std::optional<Key> stick(int x, int y, std::int64_t nowNs) {
    auto k = keymap::pad::keyFromStick(x, y);
    if (!k) {
      if (held_ && !held_->fromPad) held_.reset();
      return std::nullopt;
    }
    if (held_ && !held_->fromPad && held_->key == *k) return std::nullopt;
    held_ = Held{*k, nowNs + kRepeatDelayNs, false};
    return k;
  }
  // The held direction's key again, when it is due.
  std::optional<Key> repeat(std::int64_t nowNs) {
    if (!held_ || nowNs < held_->nextNs) return std::nullopt;
    held_->nextNs += kRepeatNs;
    return held_->key;
  }
  // When the next repeat is due, while a direction is held.
  std::optional<std::int64_t> nextNs() const {
    return held_ ? std::optional<std::int64_t>(held_->nextNs) : std::nullopt;
  }
  // The controller is gone: nothing is held.
  void release() { held_.reset(); }

 private:
  struct Held {
    Key key;
    std::int64_t nextNs;
    bool fromPad;  // the d-pad; else the stick
  };
  std::optional<Held> held_;
};

}  // namespace skyward
