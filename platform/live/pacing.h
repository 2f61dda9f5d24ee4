// Keeping virtual time in step with real time: the conversions, the pacer that says how long to
// sleep, the letterboxed picture, the blink phase and the time of day of a windowed run.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/clock.h"
#include "platform/host.h"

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

// Real time is measured from an origin: virtual time v is due at real time origin + v. When the
// program runs ahead, the caller sleeps; when it falls behind by more than a stall, the origin
// moves up so that it does not race to catch up. Virtual time itself is never skipped.
class Pacer {
 public:
  static constexpr std::int64_t kStallNs = 250 * kNsPerMs;

  explicit Pacer(std::int64_t originNs) : origin_(originNs) {}

  // Nanoseconds to sleep at real time realNs before virtual time virtualNs is due (0 when due).
  std::int64_t delay(std::int64_t virtualNs, std::int64_t realNs) {
    std::int64_t elapsed = realNs - origin_;
    if (elapsed - virtualNs > kStallNs) {
      origin_ = realNs - virtualNs;
      return 0;
    }
    return std::max<std::int64_t>(0, virtualNs - elapsed);
  }
  // Real time elapsed since the origin.
  std::int64_t elapsed(std::int64_t realNs) const { return realNs - origin_; }
  std::int64_t origin() const { return origin_; }

 private:
  std::int64_t origin_;
};

// How far a program waiting for a key lets virtual time run: to a key already on its way, or else
// to the real time elapsed.
inline Cycles idleTarget(Cycles realElapsed, Cycles nextKey) {
  return nextKey != kNever ? nextKey : realElapsed;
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

inline constexpr int kScreenWidth = 320, kScreenHeight = 200;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// The largest whole multiple of the screen that fits the window, centred; the bars around it stay
// black. A window smaller than the screen still shows it once, clipped.
inline Rect letterbox(int windowW, int windowH) {
  int s = std::max(1, std::min(windowW / kScreenWidth, windowH / kScreenHeight));
  int w = kScreenWidth * s, h = kScreenHeight * s;
  return {(windowW - w) / 2, (windowH - h) / 2, w, h};
}

// The scale asked for, made smaller when the window would not fit on the desktop (at least 1).
inline int fitScale(int requested, int usableW, int usableH) {
  int fits = std::max(1, std::min(usableW / kScreenWidth, usableH / kScreenHeight));
  return std::max(1, std::min(requested, fits));
}

// The time of day at virtual time now: the time at the start plus the virtual time elapsed,
// hundredths rounded down, around midnight.
inline TimeOfDay timeOfDayAt(const TimeOfDay& start, Cycles now) {
  constexpr std::int64_t kDay = 24 * 60 * 60 * 100;
  std::int64_t startHundredths =
      ((start.hours * 60LL + start.minutes) * 60 + start.seconds) * 100 + start.hundredths;
  std::int64_t elapsed = now / kTimerHz * 100 + (now % kTimerHz) * 100 / kTimerHz;
  std::int64_t t = (startHundredths + elapsed) % kDay;
  return {static_cast<int>(t / 360000), static_cast<int>(t / 6000 % 60),
          static_cast<int>(t / 100 % 60), static_cast<int>(t % 100)};
}

}  // namespace skyward::pacing
