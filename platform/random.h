// The random-number generator: a 24-bit linear congruential state, 5 at start.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/types.h"

namespace skyward {

class Random {
 public:
  explicit Random(Clock& clock) : clock_(clock) {}
  // n > 0: the next number in [0, 1); n = 0: the last one again (0 before the first); n < 0: the
  // state becomes the low 24 bits of n's bit pattern, then the next number follows, so the same
  // negative n always gives the same number.
  Real rnd(Real n = 1);
  // The high 16 bits of the state become the seed; the low byte stays.
  void randomize(Integer seed);
  std::uint32_t state() const { return x_; }
  // The state set from outside, at no cost of time (an agent's choice of game).
  void setState(std::uint32_t x) { x_ = x & 0xFFFFFF; }

 private:
  Clock& clock_;
  std::uint32_t x_ = 5;
  Real last_ = 0;
};

}  // namespace skyward
