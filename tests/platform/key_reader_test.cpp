// Single keys without and with waiting, the idle rule of an empty poll, and the time of day.
#include "platform/key_reader.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace skyward {
namespace {

// Lets time pass to the next scheduled key, as the headless back end does; a wait with no key to
// come is a test failure.
class FakeHost : public Host {
 public:
  explicit FakeHost(KeyQueue& kb) : kb_(kb) {}
  void idle(Clock& clock) override {
    ++idles;
    if (kb_.nextScheduled() == kNever)
      throw std::runtime_error("waiting for a key that never comes");
    clock.advanceTo(kb_.nextScheduled());
  }
  TimeOfDay timeOfDay(Cycles) const override { return time; }
  int idles = 0;
  TimeOfDay time;

 private:
  KeyQueue& kb_;
};

class KeyReaderTest : public ::testing::Test {
 protected:
  KeyReaderTest() {
    clock.addListener([this](Cycles, Cycles now) { kb.deliver(now); });
  }
  Clock clock;
  KeyQueue kb{clock};
  FakeHost host{kb};
  KeyReader keys{clock, kb, host};
};

TEST_F(KeyReaderTest, InkeyGivesOneCharacterOrZeroAndTheScanCode) {
  struct Case {
    Key key;
    Text expected;
  };
  const Case cases[] = {
      {{'a', 30}, "a"},          {{27, 1}, "\x1b"},         {{13, 28}, "\r"},
      {{3, 70}, "\x03"},         {{0, 72}, Text("\0H", 2)}, {{0, 80}, Text("\0P", 2)},
      {{0, 75}, Text("\0K", 2)}, {{0, 77}, Text("\0M", 2)}, {{0, 59}, Text("\0;", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.key.scan));
    kb.type(c.key);
    EXPECT_EQ(keys.inkey(), c.expected);
  }
  EXPECT_EQ(keys.inkey(), "");
}

TEST_F(KeyReaderTest, AnEmptyPollWithNothingShownSinceTheLastOneLetsTimePass) {
  kb.schedule(1'000'000, Key{'z', 44});
  EXPECT_EQ(keys.inkey(), "");
  EXPECT_EQ(host.idles, 0);
  clock.markOutput();  // the program drew something: still busy
  EXPECT_EQ(keys.inkey(), "");
  EXPECT_EQ(host.idles, 0);
  EXPECT_EQ(keys.inkey(), "");  // nothing since: it waits for a key
  EXPECT_EQ(host.idles, 1);
  EXPECT_GE(clock.now(), 1'000'000);
  EXPECT_EQ(keys.inkey(), "z");
  EXPECT_EQ(host.idles, 1);
}

TEST_F(KeyReaderTest, AKeyTakenCountsAsProgress) {
  EXPECT_EQ(keys.inkey(), "");
  kb.type(Key{'a', 30});
  EXPECT_EQ(keys.inkey(), "a");
  EXPECT_EQ(keys.inkey(), "");
  EXPECT_EQ(host.idles, 0);
}

TEST_F(KeyReaderTest, WaitKeyWaitsAndDropsTheScanCode) {
  kb.schedule(5000, Key{0, 72});
  kb.schedule(9000, Key{'7', 8});
  EXPECT_EQ(keys.waitKey(), Text(1, '\0'));
  EXPECT_GE(clock.now(), 5000);
  EXPECT_EQ(keys.waitKey(), "7");
  EXPECT_GE(host.idles, 2);
  EXPECT_THROW(keys.waitKey(), std::runtime_error);
}

TEST_F(KeyReaderTest, ClockTimeRoundsTheSecondsWithTheCarry) {
  struct Case {
    TimeOfDay t;
    Text expected;
  };
  const Case cases[] = {
      {{12, 34, 56, 50}, "12:34:57"}, {{12, 34, 56, 49}, "12:34:56"},
      {{23, 59, 59, 50}, "00:00:00"}, {{9, 59, 59, 99}, "10:00:00"},
      {{0, 0, 0, 0}, "00:00:00"},     {{7, 5, 9, 0}, "07:05:09"},
      {{13, 9, 59, 50}, "13:10:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    host.time = c.t;
    EXPECT_EQ(keys.clockTime(), c.expected);
  }
}

}  // namespace
}  // namespace skyward
