// The ring that carries tones to the audio thread: capacity, order and two threads at once.
#include "hosts/live/tone_ring.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/audio.h"
#include "tests/platform/tone_print.h"

namespace skyward {
namespace {

Tone toneNumber(int i) {
  return Tone{i * 10, i * 10 + 10, 100 + i};
}

TEST(ToneRing, HoldsItsCapacityInOrderAndRefusesMore) {
  ToneRing<8> ring;
  static_assert(ToneRing<8>::capacityForTones() == 6);
  EXPECT_FALSE(ring.pop());
  for (int round = 0; round < 3; ++round) {  // the counters wrap past the slots
    SCOPED_TRACE(round);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(ring.push(toneNumber(round * 6 + i)));
    EXPECT_FALSE(ring.push(toneNumber(99)));
    for (int i = 0; i < 6; ++i) {
      auto t = ring.pop();
      ASSERT_TRUE(t);
      EXPECT_EQ(*t, toneNumber(round * 6 + i));
    }
    EXPECT_FALSE(ring.pop());
  }
  // Interleaved: one out makes room for one in.
  for (int i = 20; i < 26; ++i) ring.push(toneNumber(i));
  ring.pop();
  EXPECT_TRUE(ring.push(toneNumber(26)));
  EXPECT_FALSE(ring.push(toneNumber(27)));
}

// A ring too full for new tones still takes the stops, in order, and through the renderer the
// tones queued behind a stop never sound.
TEST(ToneRing, AFullRingStillTakesTheStops) {
  constexpr Cycles kT = kTimerHz / 10;  // tones of 100 ms, back to back
  constexpr int kRate = 8000;
  ToneRing<8> ring;
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(ring.push(Tone{i * kT, (i + 1) * kT, 440}));
  EXPECT_FALSE(ring.push(Tone{6 * kT, 7 * kT, 440}));            // a new tone: no room
  EXPECT_TRUE(ring.push(Tone{2 * kT, 2 * kT + kT / 2, 440}));    // the third tone stopped half way
  EXPECT_TRUE(ring.push(Tone{2 * kT, 2 * kT + kT / 5, 440}));    // and again, earlier
  EXPECT_FALSE(ring.push(Tone{2 * kT, 2 * kT + kT / 10, 440}));  // the ring is full now
  ToneRenderer renderer(kRate);
  int popped = 0;
  while (auto t = ring.pop()) {
    renderer.add(*t);
    ++popped;
  }
  EXPECT_EQ(popped, 8);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(firstSampleAt(6 * kT, kRate)));
  renderer.render(0, samples);
  // Sounding up to the last stop, silent from there on: the tones queued after it are gone.
  const auto stopAt = static_cast<std::size_t>(firstSampleAt(2 * kT + kT / 5, kRate));
  EXPECT_NE(samples[stopAt - 20], 0);
  for (std::size_t i = stopAt + 20; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0) << i;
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
