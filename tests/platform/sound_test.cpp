// The speaker's sound call: durations, the foreground wait, the background queue and the stop.
#include "platform/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/costs.h"
#include "platform/error.h"
#include "tests/platform/tone_print.h"

namespace skyward {
namespace {

// Runs a Speaker on a hand-driven Clock and checks the start, end and frequency of the tones it
// schedules. Two records are compared: log holds the schedule after corrections, so a stop
// shortens or removes entries there, while heard keeps each report the listener gets, including a
// repeat for a tone that was cut. Tests clear heard just before a stop to see its reports alone. A
// call that has to wait first moves the clock to the end of the wait, then adds kSoundCost, so the
// expected times below are a tone boundary plus that cost.
const Cycles kSoundCost = costs::cost(costs::kSoundUs);

// Member order matters: the speaker is built from clock and refs, and the log from the speaker, so
// each must be declared after what it uses.
struct SpeakerTest : ::testing::Test {
  Clock clock;
  TextRefs refs;
  Speaker speaker{clock, refs};
  ToneLog log{speaker};
  std::vector<Tone> heard;
  void SetUp() override {
    speaker.addListener([this](const Tone& t) { heard.push_back(t); });
  }
  Cycles length(const Tone& t) const { return t.end - t.start; }
};

TEST_F(SpeakerTest, DurationIsRoundedToWholeThirtySecondsOfATick) {
  struct Case {
    Real ticks;
    Cycles thirtySeconds;
  };
  // The ticks are multiplied by 32 and rounded: 0.02 gives 0.64, so 1. The count is capped, not
  // wrapped: 2047.99 gives 65535.68, which would round to 65536 but stays 65535, and 65535.9 gives
  // about 2097149 and is held at 65535 too.
  const Case cases[] = {
      {1, 32},    {2, 64},           {0.5f, 16},        {1.0f / 64, 1},  // half a 32nd rounds up
      {0.02f, 1}, {2047.99f, 65535}, {65535.9f, 65535},                  // the count is 16-bit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticks);
    // Zero ticks silences the tone of the case before, so the next call need not wait through it.
    speaker.sound(100, 0);
    speaker.sound(100, c.ticks);
    EXPECT_EQ(length(log.tones().back()), c.thirtySeconds * kCyclesPer32nd);
  }
}

TEST_F(SpeakerTest, BadArgumentsStopWithIllegalFunctionCall) {
  struct Case {
    int frequency;
    Real ticks;
  };
  // Frequencies run from 37 to 32767 and ticks from 0 to below 65536. The pair 36 and 0 shows that
  // the frequency is checked even when the duration asks only for a stop.
  const Case bad[] = {
      {36, 1},      {0, 1},      {-100, 1},   {32768, 1},
      {37, -0.01f}, {37, 65536}, {37, 1e30f}, {37, std::numeric_limits<Real>::quiet_NaN()},
      {36, 0}};
  for (const auto& c : bad) {
    SCOPED_TRACE(::testing::Message() << c.frequency << ", " << c.ticks);
    try {
      speaker.sound(c.frequency, c.ticks);
      ADD_FAILURE() << "no stop";
    } catch (const StopError& e) {
      EXPECT_STREQ(e.what(), kIllegalFunctionCall);
    }
  }
  // The arguments are checked before anything is scheduled, so a refused call leaves no tone
  // behind.
  EXPECT_TRUE(log.tones().empty());
  EXPECT_NO_THROW(speaker.sound(37, 1));
  EXPECT_NO_THROW(speaker.sound(32767, 65535.99f));
  ASSERT_EQ(log.tones().size(), 2u);
  EXPECT_EQ(log.tones()[0].frequency, 37);
}

TEST_F(SpeakerTest, ForegroundToneStartsNowAndTheNextWaitsForIt) {
  clock.advanceTo(1000);
  speaker.sound(100, 1);
  Cycles first = clock.now();
  EXPECT_EQ(first, 1000 + kSoundCost);  // returns while the tone sounds
  speaker.sound(100, 1);
  // The first call returns at 1000 + cost and the second at 1000 + one tick + cost, so the cost
  // cancels out and exactly one tick is left.
  EXPECT_EQ(clock.now() - first, kCyclesPerTick);
  ASSERT_EQ(log.tones().size(), 2u);
  EXPECT_EQ(log.tones()[0], (Tone{1000, 1000 + kCyclesPerTick, 100}));
  EXPECT_EQ(log.tones()[1].start, log.tones()[0].end);
}

TEST_F(SpeakerTest, ToneQueuedAfterSilenceStartsWhenQueued) {
  speaker.sound(100, 1);
  clock.advanceTo(5 * kCyclesPerTick);
  speaker.sound(200, 1);
  // The first tone ended at tick 1, so the new one starts at the clock's present time and not at
  // the old end.
  EXPECT_EQ(log.tones()[1].start, 5 * kCyclesPerTick);
}

TEST_F(SpeakerTest, BackgroundWaitsOnlyWhenAll256PlacesAreTaken) {
  speaker.playMusic("MB");
  // Long tones, so none ends while the calls are made: the first sounds, 255 wait behind it.
  for (int i = 0; i < 256; ++i) speaker.sound(100, 100);
  EXPECT_LT(clock.now(), log.tones()[0].end);  // no wait so far
  const Cycles first = log.tones()[0].start, tone = 100 * kCyclesPerTick;
  speaker.sound(100, 100);  // the 257th tone: waits until the first has ended
  // The sounding tone holds a place as well, so a place comes free when the first tone ends, at
  // first + tone. The next call waits for the second tone in the same way, until first + 2 * tone.
  EXPECT_EQ(clock.now(), first + tone + kSoundCost);
  speaker.sound(100, 100);
  EXPECT_EQ(clock.now(), first + 2 * tone + kSoundCost);
  const auto& s = log.tones();
  ASSERT_EQ(s.size(), 258u);
  for (std::size_t i = 1; i < s.size(); ++i) ASSERT_EQ(s[i].start, s[i - 1].end) << i;
}

TEST_F(SpeakerTest, ForegroundAfterBackgroundWaitsForTheWholeQueue) {
  speaker.playMusic("MB");
  for (int i = 0; i < 3; ++i) speaker.sound(100, 1);
  speaker.playMusic("MF");
  speaker.sound(200, 1);
  // Three tones of one tick run back to back, so the queue ends three ticks after the first start.
  // Only then does the foreground tone start and its call return.
  const Cycles ended = log.tones()[0].start + 3 * kCyclesPerTick;
  EXPECT_EQ(log.tones().back().start, ended);
  EXPECT_EQ(clock.now(), ended + kSoundCost);
}

TEST(Speaker, ZeroDurationStopsTheToneAndEmptiesTheQueue) {
  // Each duration gets a speaker and clock of its own, which is why this test does without the
  // fixture. 0.01 ticks is 0.32 of a 32nd and rounds to 0.
  for (Real zero : {0.0f, 0.01f}) {  // 0.01 ticks rounds to no 32nd at all
    SCOPED_TRACE(zero);
    Clock clock;
    TextRefs refs;
    Speaker speaker{clock, refs};
    ToneLog log{speaker};
    std::vector<Tone> heard;
    speaker.addListener([&](const Tone& t) { heard.push_back(t); });
    speaker.playMusic("MB");
    for (int i = 0; i < 4; ++i) speaker.sound(100 + i, 1);
    const Cycles second = log.tones()[1].start, stopped = second + 500;
    clock.advanceTo(stopped);  // the second tone sounds
    heard.clear();
    speaker.sound(37, zero);
    // Of the tones 100 to 103 the first has ended, the second is cut 500 cycles after its start,
    // and the last two vanish from the log.
    ASSERT_EQ(log.tones().size(), 2u);
    EXPECT_EQ(log.tones()[1], (Tone{second, stopped, 101}));
    ASSERT_EQ(heard.size(), 1u);  // reported again with the same start
    EXPECT_EQ(heard[0], log.tones()[1]);
    EXPECT_EQ(clock.now(), stopped + kSoundCost);

    speaker.sound(300, 1);  // starts now, not after the dropped tones
    EXPECT_EQ(log.tones().back().start, stopped + kSoundCost);
  }
}

TEST_F(SpeakerTest, StopAtATonesFirstCycleDropsItWhole) {
  speaker.playMusic("MB");
  speaker.sound(100, 1);
  speaker.sound(200, 1);
  const Cycles second = log.tones()[1].start;
  clock.advanceTo(second);
  heard.clear();
  speaker.stop();
  ASSERT_EQ(log.tones().size(), 1u);
  EXPECT_EQ(log.tones()[0].end, second);
  ASSERT_EQ(heard.size(), 1u);
  // Cutting at the first cycle leaves a tone of no length. The log drops it, but the listener
  // still gets the report with equal start and end, which tells it to discard the tone.
  EXPECT_EQ(heard[0], (Tone{second, second, 200}));
}

TEST_F(SpeakerTest, StopWhenSilentChangesNothing) {
  speaker.sound(100, 1);
  clock.advanceTo(2 * kCyclesPerTick);
  heard.clear();
  speaker.stop();
  speaker.sound(100, 0);
  EXPECT_TRUE(heard.empty());
  ASSERT_EQ(log.tones().size(), 1u);
  EXPECT_EQ(log.tones()[0].end, kCyclesPerTick);
}

TEST_F(SpeakerTest, ListenersHearEveryToneInOrder) {
  speaker.playMusic("MBL16CD");
  speaker.sound(50, 2);
  // The music string reports its notes through the same listeners as sound(). With no stop in
  // between, the raw reports and the corrected log must be equal.
  EXPECT_EQ(heard, log.tones());
  EXPECT_EQ(length(heard.back()), 64 * kCyclesPer32nd);
}

TEST_F(SpeakerTest, BeepWaitsLikeAForegroundTone) {
  speaker.playMusic("MB");
  speaker.sound(100, 2);
  auto outputs = clock.outputs();
  speaker.beep();
  EXPECT_GT(clock.outputs(), outputs);
  const Tone& beep = log.tones().back();
  EXPECT_EQ(beep.frequency, Speaker::kBeepHz);
  EXPECT_EQ(beep.start, log.tones()[0].end);
  EXPECT_EQ(clock.now(), beep.start + kSoundCost);
  // Cycles divided by kTimerHz are seconds, so the beep lasts about a quarter of a second.
  EXPECT_NEAR(static_cast<double>(length(beep)) / kTimerHz, 0.25, 0.01);
  EXPECT_TRUE(speaker.settings().background);  // the mode is left alone
}

TEST_F(SpeakerTest, EverySoundCallCountsAsOutput) {
  auto outputs = clock.outputs();
  speaker.sound(100, 1);
  EXPECT_GT(clock.outputs(), outputs);
  outputs = clock.outputs();
  speaker.sound(100, 0);
  EXPECT_GT(clock.outputs(), outputs);
}

TEST_F(SpeakerTest, KeepsOnlyTheTonesStillToBeHeard) {
  // Foreground: each call waits for the tone before, so only the new one is left.
  for (int i = 0; i < 5000; ++i) {
    speaker.sound(100 + i % 50, 0.5f);
    ASSERT_LE(speaker.queued().size(), 1u) << i;
  }
  // Background: the queue's places and no more, and nothing once they have all sounded.
  speaker.playMusic("MB");
  // Once the queue is full each call waits for one tone to end and takes its place, so the size
  // stays at kQueueSize however many calls follow.
  for (int i = 0; i < 1000; ++i) speaker.sound(200, 1);
  EXPECT_EQ(speaker.queued().size(), Speaker::kQueueSize);
  clock.advanceTo(log.tones().back().end);
  speaker.sound(300, 1);
  // The call after the long silence discards the finished tones, leaving its own. The log still
  // has all 6001.
  ASSERT_EQ(speaker.queued().size(), 1u);
  EXPECT_EQ(speaker.queued().front(), log.tones().back());
  EXPECT_EQ(log.tones().size(), 5000u + 1000u + 1u);
}

TEST_F(SpeakerTest, RunEndingWhileWaitingQueuesNothing) {
  speaker.sound(100, 10);
  clock.setDeadline(kCyclesPerTick);
  // The tone sounding lasts ten ticks but the deadline falls after one, so the exception leaves
  // the call during its wait, before the new tone is scheduled.
  EXPECT_THROW(speaker.sound(100, 1), RunEnded);
  EXPECT_EQ(log.tones().size(), 1u);
}

}  // namespace
}  // namespace skyward
