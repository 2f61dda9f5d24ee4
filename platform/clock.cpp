// The virtual clock.
#include "platform/clock.h"

#include <algorithm>
#include <cmath>

#include "platform/error.h"
#include "platform/key_queue.h"
#include "platform/types.h"

namespace skyward {

void Clock::chargeScaled(Cycles cost) {
  moveTo(now_ + std::max<Cycles>(1, roundHalfAway64(static_cast<double>(cost) / speed_)));
}

void Clock::deliverKeysTo(KeyQueue* keys) {
  keys_ = keys;
  keyDue_ = keys == nullptr ? kNever : keys->nextScheduled();
}

// The queue tells the time of its next key again as it delivers.
void Clock::deliverKeys() {
  keys_->deliver(now_);
}

void Clock::endRun() {
  throw RunEnded{};
}

// Apart from moveTo, so that an advance with no listener does not make their call's frame.
void Clock::tellListeners(Cycles before) {
  for (auto& l : listeners_) l(before, now_);
}

}  // namespace skyward
