// The ring that carries tones to the audio thread: capacity, order and two threads at once.
#include "platform/tone_ring.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/platform/tone_print.h"

namespace skyward {
namespace {

Tone toneNumber(int i) {
  return Tone{i * 10, i * 10 + 10, 100 + i};
}

TEST(ToneRing, HoldsItsCapacityInOrderAndRefusesMore) {
  ToneRing<4> ring;
  EXPECT_FALSE(ring.pop());
  for (int round = 0; round < 3; ++round) {  // the counters wrap past the slots
    SCOPED_TRACE(round);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(ring.push(toneNumber(round * 4 + i)));
    EXPECT_FALSE(ring.push(toneNumber(99)));
    for (int i = 0; i < 4; ++i) {
      auto t = ring.pop();
      ASSERT_TRUE(t);
      EXPECT_EQ(*t, toneNumber(round * 4 + i));
    }
    EXPECT_FALSE(ring.pop());
  }
  // Interleaved: one out makes room for one in.
  for (int i = 0; i < 4; ++i) ring.push(toneNumber(i));
  ring.pop();
  EXPECT_TRUE(ring.push(toneNumber(4)));
  EXPECT_FALSE(ring.push(toneNumber(5)));
}

TEST(ToneRing, TwoThreadsPassEveryToneInOrder) {
  constexpr int kCount = 100000;
  ToneRing<64> ring;
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) {
      while (!ring.push(toneNumber(i))) std::this_thread::yield();
    }
  });
  int next = 0;
  bool inOrder = true;
  while (next < kCount) {
    if (auto t = ring.pop()) {
      inOrder = inOrder && *t == toneNumber(next);
      ++next;
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_FALSE(ring.pop());
}

}  // namespace
}  // namespace skyward
