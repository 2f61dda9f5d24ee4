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
template <std::size_t Capacity = 4096>
class ToneRing {
  static_assert(Capacity > 0);

 public:
  static constexpr std::size_t capacity() { return Capacity; }

  // Producer side: false (and nothing stored) when the ring is full.
  bool push(const Tone& tone) {
    std::size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) == Capacity) return false;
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
};

}  // namespace skyward
