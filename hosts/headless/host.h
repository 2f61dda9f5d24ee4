// The headless host: time passes only by the program's own operations and by jumps to the next
// scripted key; the time of day is a set start plus virtual time. Never sleeps, never reads the
// host's time.
#pragma once

#include <functional>

#include "platform/host.h"
#include "platform/key_queue.h"

namespace skyward {

class HeadlessHost : public Host {
 public:
  explicit HeadlessHost(TimeOfDay start = {}) : start_(start) {}

  // Where the next scripted key comes from (its time, or kNever when none is left).
  void watch(const KeyQueue& keyQueue) {
    nextKey_ = [&keyQueue] { return keyQueue.nextScheduled(); };
  }
  void watch(std::function<Cycles()> nextKey) { nextKey_ = std::move(nextKey); }

  // Jumps the clock to the next scripted key or, when none is left, to the deadline (where the
  // clock ends the run). Without a key and without a deadline nothing can ever happen: the run
  // ends at once.
  void idle(Clock& clock) override;
  // The start time plus the virtual time, hundredths rounded down, wrapping at midnight.
  TimeOfDay timeOfDay(Cycles now) const override;

 private:
  TimeOfDay start_;
  std::function<Cycles()> nextKey_;
};

}  // namespace skyward
