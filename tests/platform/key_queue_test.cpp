// The keyboard queue: its ring in the machine data area, capacity, flush and scheduled keys.
#include "platform/key_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"

namespace skyward {
namespace {

Key letter(char c) {
  return Key{static_cast<std::uint8_t>(c), 30};
}

TEST(KeyQueue, HoldsFifteenKeysInOrderAndLosesTheRest) {
  Clock clock;
  KeyQueue kb(clock);
  for (int i = 0; i < 20; ++i) kb.type(letter(static_cast<char>('a' + i)));
  EXPECT_EQ(kb.size(), KeyQueue::kCapacity);
  for (int i = 0; i < KeyQueue::kCapacity; ++i) {
    auto k = kb.take();
    ASSERT_TRUE(k);
    EXPECT_EQ(k->ch, 'a' + i);
  }
  EXPECT_TRUE(kb.empty());
  EXPECT_FALSE(kb.take());
}

TEST(KeyQueue, TheRingWrapsAroundItsSixteenSlots) {
  Clock clock;
  KeyQueue kb(clock);
  for (int i = 0; i < 50; ++i) {
    kb.type(letter(static_cast<char>('0' + i % 10)));
    kb.type(Key{0, 72});
    auto a = kb.take();
    auto b = kb.take();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->ch, '0' + i % 10);
    EXPECT_EQ(*b, (Key{0, 72}));
    std::uint8_t head = kb.peek(KeyQueue::kHeadByte);
    EXPECT_TRUE(head >= 0x1E && head <= 0x3C && head % 2 == 0) << int(head);
  }
}

TEST(KeyQueue, KeysLieInTheDataAreaBetweenHeadAndTail) {
  Clock clock;
  KeyQueue kb(clock);
  EXPECT_EQ(kb.peek(KeyQueue::kHeadByte), 0x1E);
  EXPECT_EQ(kb.peek(KeyQueue::kTailByte), 0x1E);
  kb.type(Key{'q', 16});
  EXPECT_EQ(kb.peek(0x041E), 'q');
  EXPECT_EQ(kb.peek(0x041F), 16);
  EXPECT_EQ(kb.peek(KeyQueue::kTailByte), 0x20);
  EXPECT_EQ(kb.peek(KeyQueue::kEquipmentByte) & 0x30, 0x20);  // 80-column colour display
}

TEST(KeyQueue, CopyingTheTailToTheHeadEmptiesTheQueue) {
  Clock clock;
  KeyQueue kb(clock);
  for (char c : {'1', '2', '3'}) kb.type(letter(c));
  kb.take();
  kb.poke(KeyQueue::kHeadByte, kb.peek(KeyQueue::kTailByte));
  EXPECT_TRUE(kb.empty());
  kb.type(letter('4'));
  EXPECT_EQ(kb.take()->ch, '4');
}

TEST(KeyQueue, MovingHeadOrTailChangesTheQueue) {
  Clock clock;
  KeyQueue kb(clock);
  for (char c : {'1', '2', '3'}) kb.type(letter(c));
  kb.poke(KeyQueue::kHeadByte, 0x20);  // skip the first key
  EXPECT_EQ(kb.size(), 2);
  EXPECT_EQ(kb.take()->ch, '2');
  kb.poke(KeyQueue::kTailByte, 0x22);  // drop the last key
  EXPECT_TRUE(kb.empty());
}

TEST(KeyQueue, HeadAndTailBytesOffTheRingNeverOverfillIt) {
  Clock clock;
  KeyQueue kb(clock);
  for (int head : {0x00, 0x1F, 0x3D, 0x3E, 0xFF}) {
    for (int tail : {0x00, 0x21, 0x3C, 0x80, 0xFF}) {
      SCOPED_TRACE(testing::Message() << head << "/" << tail);
      kb.poke(KeyQueue::kHeadByte, static_cast<std::uint8_t>(head));
      kb.poke(KeyQueue::kTailByte, static_cast<std::uint8_t>(tail));
      EXPECT_LE(kb.size(), KeyQueue::kCapacity);
      for (int i = 0; i < 20; ++i) kb.type(letter('x'));
      EXPECT_EQ(kb.size(), KeyQueue::kCapacity);
      int taken = 0;
      while (kb.take()) ++taken;
      EXPECT_EQ(taken, KeyQueue::kCapacity);
    }
  }
}

TEST(KeyQueue, TheDataAreaIsPlainMemoryAndEndsAt04FF) {
  Clock clock;
  KeyQueue kb(clock);
  kb.poke(0x0400, 0x12);
  kb.poke(0x04FF, 0x34);
  EXPECT_EQ(kb.peek(0x0400), 0x12);
  EXPECT_EQ(kb.peek(0x04FF), 0x34);
  EXPECT_THROW(kb.peek(0x03FF), StopError);
  EXPECT_THROW(kb.poke(0x0500, 1), StopError);
}

TEST(KeyQueue, ScheduledKeysArriveWhenTheClockReachesThem) {
  Clock clock;
  KeyQueue kb(clock);
  clock.addListener([&](Cycles, Cycles now) { kb.deliver(now); });
  kb.schedule(1000, letter('b'));
  kb.schedule(500, letter('a'));  // out of order: still delivered in time order
  EXPECT_EQ(kb.nextScheduled(), 500);
  clock.advanceTo(499);
  EXPECT_TRUE(kb.empty());
  clock.advanceTo(1000);
  EXPECT_EQ(kb.size(), 2);
  EXPECT_EQ(kb.take()->ch, 'a');
  EXPECT_EQ(kb.take()->ch, 'b');
  EXPECT_EQ(kb.nextScheduled(), kNever);
  kb.schedule(10, letter('c'));  // already past: typed at once
  EXPECT_EQ(kb.take()->ch, 'c');
}

// Keys scheduled at one time come in the order they were scheduled, whether one by one or as a
// run, and wherever among the other times they fall.
TEST(KeyQueue, KeysAtOneTimeKeepTheOrderTheyWereScheduledIn) {
  Clock clock;
  KeyQueue kb(clock);
  clock.addListener([&](Cycles, Cycles now) { kb.deliver(now); });
  const Key de[] = {letter('d'), letter('e')};
  kb.schedule(300, letter('f'));
  kb.schedule(100, letter('a'));
  kb.schedule(200, letter('c'));
  kb.schedule(100, letter('b'));  // after a, before c
  kb.schedule(200, de);           // after c, as a run
  kb.schedule(400, std::span<const Key>{});
  std::string typed;
  for (Cycles t : {100, 200, 300, 400}) {
    clock.advanceTo(t);
    while (auto k = kb.take()) typed += static_cast<char>(k->ch);
    typed += '|';
  }
  EXPECT_EQ(typed, "ab|cde|f||");
  EXPECT_EQ(kb.nextScheduled(), kNever);
}

// A key already due is typed at once, whether or not later keys wait; a run of them fills the
// ring as delivery would, losing what does not fit, and the keys still to come keep their time.
TEST(KeyQueue, KeysAlreadyDueAreTypedAtOnce) {
  Clock clock;
  KeyQueue kb(clock);
  clock.addListener([&](Cycles, Cycles now) { kb.deliver(now); });
  clock.advanceTo(100);
  std::vector<Key> run;
  for (char c = 'a'; c <= 'q'; ++c) run.push_back(letter(c));  // 17 keys: two too many
  kb.schedule(100, run);
  EXPECT_EQ(kb.size(), KeyQueue::kCapacity);
  EXPECT_EQ(kb.nextScheduled(), kNever);
  std::string typed;
  while (auto k = kb.take()) typed += static_cast<char>(k->ch);
  EXPECT_EQ(typed, "abcdefghijklmno");

  kb.schedule(500, letter('z'));
  kb.schedule(50, letter('y'));  // past, with z waiting: typed now, z still to come
  EXPECT_EQ(kb.nextScheduled(), 500);
  EXPECT_EQ(kb.take()->ch, 'y');
  EXPECT_TRUE(kb.empty());
  kb.schedule(100, letter('x'));
  clock.advanceTo(500);
  typed.clear();
  while (auto k = kb.take()) typed += static_cast<char>(k->ch);
  EXPECT_EQ(typed, "xz");
  EXPECT_EQ(kb.nextScheduled(), kNever);
}

}  // namespace
}  // namespace skyward
