// Keeping virtual time in step with real time: the conversions, a throttle and the blink phase.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace skyward::pacing {

inline constexpr std::int64_t kNsPerSecond = 1'000'000'000;
inline constexpr std::int64_t kNsPerMs = 1'000'000;

// Both conversions round down and stay exact for runs of many days (no product overflows).
inline constexpr std::int64_t nsFromCycles(Cycles c) {
  return c / kTimerHz * kNsPerSecond + (c % kTimerHz) * kNsPerSecond / kTimerHz;
}
inline constexpr Cycles cyclesFromNs(std::int64_t ns) {
  return ns / kNsPerSecond * kTimerHz + (ns % kNsPerSecond) * kTimerHz / kNsPerSecond;
}
inline constexpr std::int64_t samplesFromNs(std::int64_t ns, int rate) {
  return ns / kNsPerSecond * rate + (ns % kNsPerSecond) * rate / kNsPerSecond;
}

// True once every period: the first call is due.
class Every {
 public:
  explicit Every(std::int64_t periodNs) : period_(periodNs) {}
  bool due(std::int64_t nowNs) {
    if (started_ && nowNs - last_ < period_) return false;
    started_ = true;
    last_ = nowNs;
    return true;
  }

 private:
  std::int64_t period_;
  std::int64_t last_ = 0;
  bool started_ = false;
};

// Blinking text shows for 0.27 s and hides for 0.27 s.
inline constexpr std::int64_t kBlinkNs = 270 * kNsPerMs;
inline bool blinkOn(std::int64_t realNs) {
  return (realNs / kBlinkNs) % 2 == 0;
}

}  // namespace skyward::pacing
