// The virtual clock: costs, waits, the deadline and the listeners.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/error.h"

namespace skyward {
namespace {

// Speed divides the charge: 100 cycles at speed 2 add 50 to the 1 already there.
TEST(Clock, ChargesAtLeastOneCycleAndScalesBySpeed) {
  Clock c;
  c.charge(0);
  EXPECT_EQ(c.now(), 1);
  c.setSpeed(2);
  c.charge(100);
  EXPECT_EQ(c.now(), 51);
}

TEST(Clock, AdvanceToNeverGoesBack) {
  Clock c;
  c.advanceTo(500);
  c.advanceTo(100);
  EXPECT_EQ(c.now(), 500);
}

// The jump to 5000 is cut at 1000, and listeners hear of that time before RunEnded is thrown.
TEST(Clock, DeadlineStopsAtItsTimeAfterListenersSeeIt) {
  Clock c;
  Cycles seen = 0;
  c.addListener([&](Cycles, Cycles now) { seen = now; });
  c.setDeadline(1000);
  EXPECT_THROW(c.advanceTo(5000), RunEnded);
  EXPECT_EQ(c.now(), 1000);
  EXPECT_EQ(seen, 1000);
}

// Rounding down would give 1193 and end a wait early; a whole second needs no rounding.
TEST(Clock, MillisecondConversionRoundsUpToTheNextCycle) {
  EXPECT_EQ(cyclesFromMs(1000), kTimerHz);
  EXPECT_EQ(cyclesFromMs(1), 1194);  // 1193.18 cycles
  EXPECT_EQ(kCyclesPer32nd, 2048);
}

}  // namespace
}  // namespace skyward
