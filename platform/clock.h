// The virtual clock: every platform operation advances it by its cost; nothing reads host time.
//
// Every advance calls the listeners, and a listener may throw: so any platform call that charges
// time or waits may unwind, besides with its own StopError, with RunEnded (the deadline reached),
// Interrupted (a signal, in a headless run of the program) or an output's error (a snapshot or
// the WAV that cannot be written). The program's code catches none of them; runToEnd
// (app/entry.cpp) and the runner do. HACKING.md has the table of who throws each and who catches
// it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace skyward {

class KeyQueue;

// Virtual time counts cycles of the timer chip's 1193180 Hz input: a clock tick is 65536 cycles
// and a 32nd of a tick, the unit of tone durations, exactly 2048.
using Cycles = std::int64_t;
inline constexpr Cycles kTimerHz = 1193180;
inline constexpr Cycles kCyclesPerTick = 65536;
inline constexpr Cycles kCyclesPer32nd = kCyclesPerTick / 32;
inline constexpr Cycles kNever = std::numeric_limits<Cycles>::max();

// Milliseconds of virtual time: an event stamped ms happens at the first cycle at or after it.
inline constexpr Cycles cyclesFromMs(std::int64_t ms) {
  return (ms * kTimerHz + 999) / 1000;
}
inline constexpr std::int64_t msFromCycles(Cycles c) {
  return c * 1000 / kTimerHz;
}
// Rounds to the nearest cycle; us is never negative (std::llround would do, but is not constexpr).
inline constexpr Cycles cyclesFromUs(double us) {
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative, as said above.
  return static_cast<Cycles>(us * static_cast<double>(kTimerHz) / 1e6 + 0.5);
}

class Clock {
 public:
  // Called after every advance with the time before and after it (after > before).
  using Listener = std::function<void(Cycles before, Cycles after)>;

  Cycles now() const { return now_; }

  // Machine speed: every cost is divided by it (2 is a machine twice as fast). Default 1.
  void setSpeed(double speed) { speed_ = speed; }
  double speed() const { return speed_; }

  // The work of an operation: advances by cost / speed, at least one cycle.
  void charge(Cycles cost) {
    // At speed 1 the cost is its own rounding (every cost is far below 2^53).
    constexpr Cycles kExact = Cycles{1} << 53;
    if (speed_ == 1.0 && cost < kExact && cost > -kExact) {
      moveTo(now_ + std::max<Cycles>(1, cost));
    } else {
      chargeScaled(cost);
    }
  }
  // Waiting: advances to t (no change when t <= now). Speed does not apply.
  void advanceTo(Cycles t) {
    if (t > now_) moveTo(t);
  }

  // A headless run ends here: reaching it throws RunEnded (after the listeners have seen it).
  void setDeadline(Cycles t) { deadline_ = t; }
  Cycles deadline() const { return deadline_; }

  void addListener(Listener l) { listeners_.push_back(std::move(l)); }
  // The scheduled keys whose time has come are moved into this queue at every advance, before
  // the listeners are called: the check is made in place, as most advances find no key due.
  void deliverKeysTo(KeyQueue* keys);
  // The queue tells the time of its next scheduled key whenever that changes (kNever for none).
  void keysDueAt(const KeyQueue* keys, Cycles t) {
    if (keys == keys_) keyDue_ = t;
  }

  // Counts operations that changed what is seen or heard (drawing, text, tones). A key poll that
  // finds nothing twice with no such operation between means the program is waiting for a key.
  void markOutput() { ++outputs_; }
  std::uint64_t outputs() const { return outputs_; }

 private:
  // Inline: nearly every advance finds no key due, no listener and no deadline reached.
  void moveTo(Cycles t) {
    const Cycles before = now_;
    now_ = std::min(t, deadline_);
    if (keyDue_ <= now_) deliverKeys();
    if (!listeners_.empty()) tellListeners(before);
    if (now_ >= deadline_) endRun();
  }
  [[gnu::noinline]] void chargeScaled(Cycles cost);
  [[gnu::noinline]] void deliverKeys();
  [[gnu::noinline]] void tellListeners(Cycles before);
  [[noreturn, gnu::noinline]] static void endRun();

  Cycles now_ = 0;
  Cycles deadline_ = kNever;
  Cycles keyDue_ = kNever;  // the next scheduled key of keys_
  double speed_ = 1.0;
  std::uint64_t outputs_ = 0;
  KeyQueue* keys_ = nullptr;
  std::vector<Listener> listeners_;
};

}  // namespace skyward
