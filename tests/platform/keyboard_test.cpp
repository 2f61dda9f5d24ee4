// The keyboard queue: its ring in the machine data area, capacity, flush and scheduled keys.
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include "platform/error.h"

namespace skyward {
namespace {

// Gives whatever character it is passed the same scan code, 30, so tests using it tell keys apart
// by ch alone.
Key letter(char c) {
  return Key{static_cast<std::uint8_t>(c), 30};
}

// Typing 'a' to 't' keeps 'a' to 'o': a full ring refuses the newest key rather than overwriting
// the oldest. Equal head and tail mean empty, so one of the sixteen slots has to stay free.
TEST(Keyboard, HoldsFifteenKeysInOrderAndLosesTheRest) {
  Clock clock;
  Keyboard kb(clock);
  for (int i = 0; i < 20; ++i) kb.type(letter(static_cast<char>('a' + i)));
  EXPECT_EQ(kb.size(), Keyboard::kCapacity);
  for (int i = 0; i < Keyboard::kCapacity; ++i) {
    auto k = kb.take();
    ASSERT_TRUE(k);
    EXPECT_EQ(k->ch, 'a' + i);
  }
  EXPECT_TRUE(kb.empty());
  EXPECT_FALSE(kb.take());
}

TEST(Keyboard, TheRingWrapsAroundItsSixteenSlots) {
  Clock clock;
  Keyboard kb(clock);
  // Two keys of two bytes move the head on by 4 a round, so it is back at 0x1E after eight rounds;
  // fifty rounds pass the end of the ring several times.
  for (int i = 0; i < 50; ++i) {
    kb.type(letter(static_cast<char>('0' + i % 10)));
    kb.type(Key{0, 72});
    auto a = kb.take();
    auto b = kb.take();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->ch, '0' + i % 10);
    EXPECT_EQ(*b, (Key{0, 72}));
    std::uint8_t head = kb.peek(Keyboard::kHeadByte);
    EXPECT_TRUE(head >= 0x1E && head <= 0x3C && head % 2 == 0) << int(head);
  }
}

TEST(Keyboard, KeysLieInTheDataAreaBetweenHeadAndTail) {
  Clock clock;
  Keyboard kb(clock);
  EXPECT_EQ(kb.peek(Keyboard::kHeadByte), 0x1E);
  EXPECT_EQ(kb.peek(Keyboard::kTailByte), 0x1E);
  kb.type(Key{'q', 16});
  // Head and tail hold offsets from 0x0400, so 0x1E points at 0x041E. A slot is the character,
  // then the scan code, and typing moves the tail on by 2.
  EXPECT_EQ(kb.peek(0x041E), 'q');
  EXPECT_EQ(kb.peek(0x041F), 16);
  EXPECT_EQ(kb.peek(Keyboard::kTailByte), 0x20);
  EXPECT_EQ(kb.peek(Keyboard::kEquipmentByte) & 0x30, 0x20);  // 80-column colour display
}

TEST(Keyboard, CopyingTheTailToTheHeadEmptiesTheQueue) {
  Clock clock;
  Keyboard kb(clock);
  for (char c : {'1', '2', '3'}) kb.type(letter(c));
  kb.take();
  // After one take the head is 0x20 and the tail 0x24; making them equal discards '2' and '3', and
  // '4' then goes in at 0x24.
  kb.poke(Keyboard::kHeadByte, kb.peek(Keyboard::kTailByte));
  EXPECT_TRUE(kb.empty());
  kb.type(letter('4'));
  EXPECT_EQ(kb.take()->ch, '4');
}

TEST(Keyboard, MovingHeadOrTailChangesTheQueue) {
  Clock clock;
  Keyboard kb(clock);
  for (char c : {'1', '2', '3'}) kb.type(letter(c));
  // The keys start at 0x1E, 0x20 and 0x22. Taking '2' leaves the head at 0x22, so the tail poked
  // there below meets it.
  kb.poke(Keyboard::kHeadByte, 0x20);  // skip the first key
  EXPECT_EQ(kb.size(), 2);
  EXPECT_EQ(kb.take()->ch, '2');
  kb.poke(Keyboard::kTailByte, 0x22);  // drop the last key
  EXPECT_TRUE(kb.empty());
}

TEST(Keyboard, HeadAndTailBytesOffTheRingNeverOverfillIt) {
  Clock clock;
  Keyboard kb(clock);
  // Odd offsets, values below 0x1E and values above 0x3C name no slot; 0x3C among the tails is the
  // one valid offset.
  for (int head : {0x00, 0x1F, 0x3D, 0x3E, 0xFF}) {
    for (int tail : {0x00, 0x21, 0x3C, 0x80, 0xFF}) {
      SCOPED_TRACE(testing::Message() << head << "/" << tail);
      kb.poke(Keyboard::kHeadByte, static_cast<std::uint8_t>(head));
      kb.poke(Keyboard::kTailByte, static_cast<std::uint8_t>(tail));
      EXPECT_LE(kb.size(), Keyboard::kCapacity);
      // Twenty exceeds the capacity, so the ring ends up full whatever size the poked bytes gave
      // it.
      for (int i = 0; i < 20; ++i) kb.type(letter('x'));
      EXPECT_EQ(kb.size(), Keyboard::kCapacity);
      int taken = 0;
      while (kb.take()) ++taken;
      EXPECT_EQ(taken, Keyboard::kCapacity);
    }
  }
}

TEST(Keyboard, TheDataAreaIsPlainMemoryAndEndsAt04FF) {
  Clock clock;
  Keyboard kb(clock);
  kb.poke(0x0400, 0x12);
  kb.poke(0x04FF, 0x34);
  EXPECT_EQ(kb.peek(0x0400), 0x12);
  EXPECT_EQ(kb.peek(0x04FF), 0x34);
  // The addresses just outside either end stop the program instead of reading or writing
  // elsewhere.
  EXPECT_THROW(kb.peek(0x03FF), StopError);
  EXPECT_THROW(kb.poke(0x0500, 1), StopError);
}

TEST(Keyboard, ScheduledKeysArriveWhenTheClockReachesThem) {
  Clock clock;
  Keyboard kb(clock);
  // Passes the new time to deliver when the clock advances, which puts the keys now due into the
  // ring.
  clock.addListener([&](Cycles, Cycles now) { kb.deliver(now); });
  kb.schedule(1000, letter('b'));
  kb.schedule(500, letter('a'));  // out of order: still delivered in time order
  EXPECT_EQ(kb.nextScheduled(), 500);
  clock.advanceTo(499);
  EXPECT_TRUE(kb.empty());
  // One step makes both keys due, and a key timed exactly at the new time counts as due.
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
TEST(Keyboard, KeysAtOneTimeKeepTheOrderTheyWereScheduledIn) {
  Clock clock;
  Keyboard kb(clock);
  clock.addListener([&](Cycles, Cycles now) { kb.deliver(now); });
  const Key de[] = {letter('d'), letter('e')};
  kb.schedule(300, letter('f'));
  kb.schedule(100, letter('a'));
  kb.schedule(200, letter('c'));
  kb.schedule(100, letter('b'));  // after a, before c
  kb.schedule(200, de);           // after c, as a run
  // An empty run schedules nothing, so time 400 adds only its mark and the expected text ends in
  // two bars.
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

}  // namespace
}  // namespace skyward
