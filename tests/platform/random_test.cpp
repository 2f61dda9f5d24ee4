// The random-number generator's sequence, its seeding and its repeat.
#include "platform/random.h"

#include <gtest/gtest.h>

namespace skyward {
namespace {

// Checks the generator's exact numbers, not their statistics. A Random holds a 24-bit state that
// rnd(1) steps and returns divided by 2 to the 24th, while randomize rewrites only part of it, so
// results depend on the order of calls. Generators work against a Clock, which has moved on after
// a few calls.
constexpr double k2to24 = 16777216.0;

TEST(Random, SequenceFromTheStartAfterRandomizeZero) {
  Clock clock;
  Random rng(clock);
  EXPECT_EQ(rng.state(), 5u);
  rng.randomize(0);
  EXPECT_EQ(rng.state(), 5u);  // the low byte stays
  EXPECT_EQ(rng.rnd(1), static_cast<Real>(2814644 / k2to24));
  EXPECT_DOUBLE_EQ(static_cast<double>(rng.rnd(1)), 2987687 / k2to24);
  EXPECT_GT(clock.now(), 0);
}

TEST(Random, RandomizeSetsTheHighSixteenBitsAndKeepsTheLowByte) {
  struct Case {
    std::uint32_t before;  // reached by stepping from 5
    Integer seed;
    std::uint32_t expected;
  };
  Clock clock;
  const Case cases[] = {
      {5, 0, 5},
      {5, 59, 59 * 256 + 5},
      {5, -1, 0xFFFF05},
      {5, -32768, 0x800005},
      {5, 32767, 0x7FFF05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    Random rng(clock);
    rng.randomize(c.seed);
    EXPECT_EQ(rng.state(), c.expected);
  }
  // The low byte that survives is the current one, not the starting 5: 0x2AF2B4 keeps B4, and seed
  // 1 gives 1 * 256 + 0xB4 = 0x0001B4.
  Random rng(clock);
  rng.rnd(1);  // state 2814644 = 0x2AF2B4
  rng.randomize(1);
  EXPECT_EQ(rng.state(), 0x0001B4u);
}

TEST(Random, ZeroRepeatsTheLastResultAndResultsStayBelowOne) {
  Clock clock;
  Random rng(clock);
  rng.randomize(7);
  for (int i = 0; i < 1000; ++i) {
    Real r = rng.rnd(1);
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
    ASSERT_EQ(rng.rnd(0), r);
    ASSERT_EQ(static_cast<double>(r), rng.state() / k2to24);
  }
}

TEST(Random, ANegativeArgumentReseedsTheSameWayEveryTime) {
  Clock clock;
  Random a(clock), b(clock);
  // Two steps move b away from a, so equal results show that the old state plays no part.
  b.rnd(1);
  b.rnd(1);
  EXPECT_EQ(a.rnd(-3), b.rnd(-3));
  EXPECT_EQ(a.rnd(1), b.rnd(1));
  EXPECT_NE(Random(clock).rnd(-3), Random(clock).rnd(-4));
}

}  // namespace
}  // namespace skyward
