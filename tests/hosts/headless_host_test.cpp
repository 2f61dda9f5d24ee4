// The headless host: where the clock jumps while the program waits, and the time of day.
#include <gtest/gtest.h>

#include "hosts/headless/host.h"
#include "platform/error.h"

namespace skyward {
namespace {

TEST(HeadlessHost, IdleJumpsToTheNextKey) {
  HeadlessHost host;
  Cycles next = 5000;
  // The lambda reads next by reference, so the host gets the key's time when it asks for it, not a
  // copy made here.
  host.watch([&] { return next; });
  Clock clock;
  // The deadline lies well past the key at 5000, so a stop at exactly 5000 shows that the nearer
  // key decides the jump.
  clock.setDeadline(100000);
  host.idle(clock);
  EXPECT_EQ(clock.now(), 5000);
}

TEST(HeadlessHost, IdleMovesOnWhenTheKeyIsAlreadyDue) {
  // A key due at or before now has not arrived yet; the clock must move for it to be delivered.
  HeadlessHost host;
  host.watch([] { return Cycles{10}; });
  Clock clock;
  clock.advanceTo(50);
  host.idle(clock);
  EXPECT_EQ(clock.now(), 51);
}

TEST(HeadlessHost, IdleWithoutKeysRunsToTheDeadline) {
  HeadlessHost host;
  host.watch([] { return kNever; });
  Clock clock;
  clock.setDeadline(7000);
  Cycles seen = 0;
  // The listener keeps the end of the latest advance: 7000 shows that the clock was moved up to
  // the deadline and its listeners told, although idle then leaves by throwing.
  clock.addListener([&](Cycles, Cycles now) { seen = now; });
  EXPECT_THROW(host.idle(clock), RunEnded);
  EXPECT_EQ(seen, 7000);
}

TEST(HeadlessHost, IdleWithoutKeysOrDeadlineEndsTheRun) {
  HeadlessHost host;  // nothing watched: no keys
  Clock clock;
  EXPECT_THROW(host.idle(clock), RunEnded);
  // With neither a key nor a deadline there is nowhere to jump to, so the clock must stay put.
  EXPECT_EQ(clock.now(), 0);
}

TEST(HeadlessHost, TimeOfDayIsTheStartPlusVirtualTime) {
  struct Case {
    const char* name;
    TimeOfDay start;
    Cycles now;
    TimeOfDay expected;
  };
  constexpr Cycles kSecond = kTimerHz;
  // Adding 99 before dividing by 100 rounds up to the first cycle count that completes a
  // hundredth; plain division rounds down and falls short, as long as kTimerHz is no multiple of
  // 100. Whole days drop out: two days and 90 seconds after 6:00:00 give 6:01:30.
  const Case cases[] = {
      {"AtStart", {12, 34, 56, 78}, 0, {12, 34, 56, 78}},
      {"OneCycleShortOfAHundredth", {0, 0, 0, 0}, kTimerHz / 100, {0, 0, 0, 0}},
      {"AHundredth", {0, 0, 0, 0}, (kTimerHz + 99) / 100, {0, 0, 0, 1}},
      {"HundredthsCarry", {0, 0, 0, 99}, (kTimerHz + 99) / 100, {0, 0, 1, 0}},
      {"MinuteCarry", {0, 59, 59, 50}, kSecond, {1, 0, 0, 50}},
      {"WrapsAtMidnight", {23, 59, 59, 99}, (kTimerHz + 99) / 100, {0, 0, 0, 0}},
      {"TwoDaysLater", {6, 0, 0, 0}, 2 * 86400 * kSecond + 90 * kSecond, {6, 1, 30, 0}},
      {"AYearOfCycles", {0, 0, 0, 0}, 365LL * 86400 * kSecond + kSecond / 2, {0, 0, 0, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessHost host(c.start);
    TimeOfDay t = host.timeOfDay(c.now);
    EXPECT_EQ(t.hours, c.expected.hours);
    EXPECT_EQ(t.minutes, c.expected.minutes);
    EXPECT_EQ(t.seconds, c.expected.seconds);
    EXPECT_EQ(t.hundredths, c.expected.hundredths);
  }
}

}  // namespace
}  // namespace skyward
