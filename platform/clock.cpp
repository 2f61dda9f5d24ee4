// The virtual clock.
#include "platform/clock.h"

#include <algorithm>
#include <cmath>

#include "platform/error.h"
#include "platform/key_queue.h"
#include "platform/types.h"

namespace skyward {

void Clock::charge(Cycles cost) {
  // At speed 1 the cost is its own rounding (every cost is far below 2^53).
  constexpr Cycles kExact = Cycles{1} << 53;
  auto scaled = speed_ == 1.0 && cost < kExact && cost > -kExact
                    ? cost
                    : roundHalfAway64(static_cast<double>(cost) / speed_);
  moveTo(now_ + std::max<Cycles>(1, scaled));
}

void Clock::advanceTo(Cycles t) {
  if (t > now_) moveTo(t);
}

void Clock::moveTo(Cycles t) {
  const Cycles before = now_;
  now_ = std::min(t, deadline_);
  if (keys_ != nullptr && keys_->nextScheduled() <= now_) keys_->deliver(now_);
  if (!listeners_.empty()) tellListeners(before);
  if (now_ >= deadline_) throw RunEnded{};
}

// Apart from moveTo, so that an advance with no listener does not make their call's frame.
void Clock::tellListeners(Cycles before) {
  for (auto& l : listeners_) l(before, now_);
}

}  // namespace skyward
