// A fixed ring that one thread fills and another empties, without locks and without waiting.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

namespace skyward {

template <class T, std::size_t N>
class SpscRing {
  static_assert(N > 0 && (N & (N - 1)) == 0, "the ring's size is a power of two");

 public:
  // Producer side: false when the ring is full (the item is not taken).
  bool push(const T& item) {
    std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == N) return false;
    slots_[tail & (N - 1)] = item;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  // Consumer side: the oldest item, or nothing when the ring is empty.
  std::optional<T> pop() {
    std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
    T item = slots_[head & (N - 1)];
    head_.store(head + 1, std::memory_order_release);
    return item;
  }

 private:
  std::array<T, N> slots_{};
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace skyward
