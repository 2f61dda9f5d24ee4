// The tones on their way from the game's thread to the audio thread: a lock-free ring with one
// producer and one consumer.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

#include "platform/sound.h"

namespace skyward {

// Fixed capacity; push never blocks and never allocates. Only one thread pushes (the game's, from
// a speaker listener) and only one pops (the audio callback, into its own ToneRenderer).
//
// A tone reported again with a start no later than one pushed before is a stop: it cuts the
// sounding tone short and drops what was queued behind it. Losing one would let those tones play,
// so the last quarter of the ring is kept for stops: new tones are refused once three quarters
// are taken, stops only when it is full.
template <std::size_t Capacity = 4096>
class ToneRing {
  static_assert(Capacity >= 4);

 public:
  static constexpr std::size_t capacity() { return Capacity; }
  static constexpr std::size_t capacityForTones() { return Capacity - Capacity / 4; }

  // Producer side: false (and nothing stored) when there is no room for it.
  bool push(const Tone& tone) {
    const bool stop = pushed_ && tone.start <= lastStart_;
    std::size_t head = head_.load(std::memory_order_relaxed);
    std::size_t room = stop ? Capacity : capacityForTones();
    if (head - tail_.load(std::memory_order_acquire) >= room) return false;
    if (!stop) lastStart_ = tone.start;
    pushed_ = true;
    slots_[head % Capacity] = tone;
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  // Consumer side: the oldest tone, or nothing when the ring is empty.
  std::optional<Tone> pop() {
    std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return std::nullopt;
    Tone tone = slots_[tail % Capacity];
    tail_.store(tail + 1, std::memory_order_release);
    return tone;
  }

 private:
  // The counters only grow; their difference is the number of tones in the ring.
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
  std::array<Tone, Capacity> slots_{};
  // The producer's own: the start of the last new tone pushed.
  Cycles lastStart_ = 0;
  bool pushed_ = false;
};

}  // namespace skyward
