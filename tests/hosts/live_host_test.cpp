// The window's host without a window: a fake window with its own clock types keys through the
// warhead prompt, a battle and the end screens; the recording then replays headless to the same
// events and the same screen. Also the pause, the stop message, the pictures shown while a prompt
// waits, and the sound device's clock running fast or slow.
#include "hosts/live/live_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/event_log.h"
#include "hosts/headless/host.h"
#include "hosts/headless/script.h"
#include "hosts/live/audio_link.h"
#include "hosts/live/cursor.h"
#include "io/font_file.h"
#include "platform/error.h"
#include "platform/font.h"
#include "platform/render.h"
#include "runner/options.h"

namespace skyward {
namespace {

constexpr std::int64_t kMs = pacing::kNsPerMs;

// Real time passes a little at every look at the clock, as the program's own work takes time, and
// jumps ahead while the host waits; events arrive at their real times.
class FakeWindow : public LiveWindow {
 public:
  struct Timed {
    std::int64_t ms;
    LiveEvent event;
  };
  explicit FakeWindow(std::vector<Timed> events) : events_(std::move(events)) {}

  std::int64_t nowNs() override {
    now_ += kWorkNs;
    if (onTime) onTime(now_);
    return now_;
  }
  void waitEvent(std::int64_t timeoutNs) override {
    ++waits_;
    std::int64_t until = now_ + timeoutNs;
    if (next_ < events_.size()) until = std::min(until, std::max(now_, events_[next_].ms * kMs));
    now_ = until;
    if (onTime) onTime(now_);
  }
  std::optional<LiveEvent> poll() override {
    if (next_ < events_.size() && events_[next_].ms * kMs <= now_) return events_[next_++].event;
    return std::nullopt;
  }
  void show(Image image) override {
    shows.push_back(now_);
    last = std::move(image);
  }
  void setTitle(const std::string& title) override { titles.push_back(title); }
  std::string saveScreenshot(const IndexedImage& image) override {
    if (failScreenshots) throw std::runtime_error("the disk is full");
    screenshots.push_back(toRgb(image));
    return "screenshot " + std::to_string(screenshots.size());
  }
  void soundChanged(int volume, bool muted) override { sound.push_back({volume, muted}); }

  std::function<void(std::int64_t)> onTime;  // called as real time moves on (a sound device)
  std::vector<std::int64_t> shows;           // real time of every picture shown
  std::vector<std::string> titles;
  Image last;                      // the last picture shown
  std::vector<Image> screenshots;  // what F12 kept
  bool failScreenshots = false;
  std::vector<std::pair<int, bool>> sound;  // every change of volume
  int waits() const { return waits_; }
  std::int64_t now() const { return now_; }

 private:
  static constexpr std::int64_t kWorkNs = 20'000;
  std::vector<Timed> events_;
  std::size_t next_ = 0;
  std::int64_t now_ = 0;
  int waits_ = 0;
};

LiveEvent key(Key k) {
  return {LiveEvent::Kind::kKey, k};
}
LiveEvent ch(char c) {
  return key(*keyOfChar(c));
}
LiveEvent of(LiveEvent::Kind kind) {
  return {kind, {}};
}

const Key kLeft{0, scan::kLeft}, kDown{0, scan::kDown}, kEsc{27, scan::kEsc};
const Key kEnter{13, scan::kEnter};

// Handicap 0 (a digit typed while the splash still runs), a 0 the warhead prompt drops, then 4;
// into the battle, the sights moved and a shot fired; at the end screen a key that is no answer,
// then N (later by endLaterMs). Should the program wait on, the window is closed at the end.
std::vector<FakeWindow::Timed> aGame(std::int64_t endLaterMs = 0) {
  std::vector<FakeWindow::Timed> e = {
      {4200, ch('0')}, {5000, key(kEnter)}, {5500, ch('0')}, {6000, ch('4')}, {7000, ch(' ')},
  };
  for (int i = 0; i < 6; ++i) e.push_back({8000 + 150 * i, key(kLeft)});
  for (int i = 0; i < 7; ++i) e.push_back({8900 + 150 * i, key(kDown)});
  e.push_back({10200, key(kEsc)});
  e.push_back({26500 + endLaterMs, ch('x')});
  e.push_back({28000 + endLaterMs, ch('N')});
  e.push_back({100000, of(LiveEvent::Kind::kClose)});
  return e;
}

struct Played {
  RunResult result;
  std::string events;
  std::string recording;  // the live run's
  Image screen;
  Display display;  // the screen's state at the end
  Cycles end = 0;
  std::vector<Tone> tones;  // everything the speaker queued
};

struct LiveRun {
  explicit LiveRun(std::vector<FakeWindow::Timed> events, LiveOptions options = {},
                   AudioLink* audio = nullptr)
      : window(std::move(events)),
        host(window, {12, 0, 0, 0}, std::move(options), &recorder, audio) {}

  Played play() {
    Platform p(host, font);
    host.attach(p);
    std::ostringstream log;
    EventLog events(log, p.clock);
    recorder.header({12, 0, 0, 0}, 1.0);
    Played r;
    r.result = runToEnd(p, &events);
    r.events = log.str();
    r.recording = recording.str();
    r.screen = render(p.screen.display(), font);
    r.display = p.screen.display();
    r.end = p.clock.now();
    return r;
  }

  Font font = loadFont(SKYWARD_DEFAULT_FONT);
  FakeWindow window;
  std::ostringstream recording;
  KeyRecorder recorder{recording};
  LiveHost host;
};

Played replayHeadless(const std::string& recording, std::int64_t runForMs = 3'600'000) {
  Font font = loadFont(SKYWARD_DEFAULT_FONT);
  auto recorded = readRecordingHeader(recording);
  HeadlessHost host(recorded ? recorded->clock : TimeOfDay{});
  Platform p(host, font);
  host.watch(p.keyQueue);
  ToneLog toneLog(p.speaker);
  p.clock.setDeadline(cyclesFromMs(runForMs));
  scheduleScript(p.keyQueue, parseScript(recording));
  std::ostringstream log;
  EventLog events(log, p.clock);
  Played r;
  r.result = runToEnd(p, &events);
  r.events = log.str();
  r.screen = render(p.screen.display(), font);
  r.display = p.screen.display();
  r.end = p.clock.now();
  r.tones = toneLog.tones();
  return r;
}

void expectSameRun(const Played& live, const Played& replay) {
  EXPECT_EQ(live.result.end, replay.result.end);
  EXPECT_EQ(live.events, replay.events);
  EXPECT_EQ(live.end, replay.end);
  EXPECT_TRUE(live.screen.rgb == replay.screen.rgb) << "the final screens differ";
}

TEST(LiveHost, AGameTypedInTheWindowReplaysHeadlessExactly) {
  LiveRun live(aGame());
  Played played = live.play();
  ASSERT_EQ(played.result.end, RunEnd::Ended);
  EXPECT_NE(played.events.find("\"outcome\""), std::string::npos);
  expectSameRun(played, replayHeadless(played.recording));
}

// A recording replayed in the window (its keys scheduled, as --input does, and its time of day):
// the same game as the headless replay, however the window's real time goes.
TEST(LiveHost, ARecordingReplayedInTheWindowIsTheHeadlessReplay) {
  const std::string recording = LiveRun(aGame()).play().recording;
  const Played headless = replayHeadless(recording);
  FakeWindow window({{120000, of(LiveEvent::Kind::kClose)}});
  const TimeOfDay start = readRecordingHeader(recording)->clock;
  LiveHost host(window, start, {});
  Font font = loadFont(SKYWARD_DEFAULT_FONT);
  Platform p(host, font);
  host.attach(p);
  scheduleScript(p.keyQueue, parseScript(recording));
  std::ostringstream log;
  EventLog events(log, p.clock);
  Played replayed;
  replayed.result = runToEnd(p, &events);
  replayed.events = log.str();
  replayed.screen = render(p.screen.display(), font);
  replayed.end = p.clock.now();
  expectSameRun(replayed, headless);
}

// The same game with a sound device whose clock runs 2% slow or fast: the game follows the
// device, the replay is still exact, and the device played every sample of the replay's sound.
TEST(LiveHost, ASoundDeviceRunningSlowOrFastPlaysTheReplaysSoundWhole) {
  for (double drift : {-0.02, 0.02}) {
    SCOPED_TRACE(drift);
    AudioLink link;
    constexpr std::size_t kBuffer = 512;
    const double periodNs = 1e9 * kBuffer / (kSampleRate * (1 + drift));
    std::vector<std::int16_t> played, buffer(kBuffer);
    std::int64_t calls = 0, firstSample = 0;
    LiveRun live(aGame(), {}, &link);
    live.window.onTime = [&](std::int64_t now) {
      while (static_cast<double>(calls) * periodNs <= static_cast<double>(now)) {
        link.fill(buffer, static_cast<std::int64_t>(static_cast<double>(calls) * periodNs));
        if (calls++ == 0) firstSample = link.position() - static_cast<std::int64_t>(kBuffer);
        played.insert(played.end(), buffer.begin(), buffer.end());
      }
    };
    Played r = live.play();
    Played replay = replayHeadless(r.recording);
    expectSameRun(r, replay);
    EXPECT_EQ(link.late(), 0u);
    ToneRenderer renderer;
    for (const Tone& t : replay.tones) renderer.add(t);
    std::vector<std::int16_t> heard(played.size());
    renderer.render(firstSample, heard);
    ASSERT_GT(std::count_if(heard.begin(), heard.end(), [](auto v) { return v != 0; }), 48000);
    EXPECT_TRUE(played == heard) << "the device's sound is not the replay's";
    // The game went at the device's pace: its virtual time against the fake's real time.
    EXPECT_NEAR(
        static_cast<double>(pacing::nsFromCycles(r.end)) / static_cast<double>(live.window.now()),
        1 + drift, 0.01);
  }
}

TEST(LiveHost, APauseStopsVirtualTimeAndDropsTheKeysTypedMeanwhile) {
  auto events = aGame(3000);
  events.insert(events.begin() + 19, {12000, of(LiveEvent::Kind::kPause)});
  events.insert(events.begin() + 20, {13000, ch('Y')});
  events.insert(events.begin() + 21, {15000, of(LiveEvent::Kind::kPause)});
  LiveRun paused(events);
  Played withPause = paused.play();
  Played without = LiveRun(aGame()).play();
  // The battle is the same game, its outcome at the same virtual moment.
  auto outcome = [](const std::string& log) { return log.substr(log.find("\"outcome\"") - 14); };
  EXPECT_EQ(outcome(withPause.events), outcome(without.events));
  EXPECT_EQ(withPause.recording.find(" Y\n"), std::string::npos) << withPause.recording;
  EXPECT_NE(std::find(paused.window.titles.begin(), paused.window.titles.end(),
                      "Skyward - paused (Pause goes on)"),
            paused.window.titles.end());
  expectSameRun(withPause, replayHeadless(withPause.recording));
}

TEST(LiveHost, LosingTheFocusPausesOnlyWhenAskedTo) {
  auto events = aGame();
  events.insert(events.begin() + 19, {12000, of(LiveEvent::Kind::kFocusLost)});
  events.insert(events.begin() + 20, {13000, ch('Y')});
  events.insert(events.begin() + 21, {15000, of(LiveEvent::Kind::kFocusGained)});
  for (bool pauseOnBlur : {false, true}) {
    SCOPED_TRACE(pauseOnBlur);
    LiveOptions options;
    options.pauseOnBlur = pauseOnBlur;
    Played r = LiveRun(events, options).play();
    EXPECT_EQ(r.recording.find(" Y\n") == std::string::npos, pauseOnBlur) << r.recording;
  }
}

// A pause remembers its cause: the focus coming back ends only the pause that losing it began,
// and the Pause key ends either.
TEST(LiveHost, APauseEndsByWhatBeganIt) {
  using Kind = LiveEvent::Kind;
  struct Case {
    const char* name;
    std::vector<Kind> before;  // at 12000, 12500, ...; then Y at 14000
    bool typed;                // Y reaches the game
  };
  const Case cases[] = {
      {"the key, the focus lost and back",
       {Kind::kPause, Kind::kFocusLost, Kind::kFocusGained},
       false},
      {"the focus lost, then the key", {Kind::kFocusLost, Kind::kPause}, true},
      {"the focus lost and back", {Kind::kFocusLost, Kind::kFocusGained}, true},
      {"the key twice", {Kind::kPause, Kind::kPause}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto events = aGame();
    auto at = events.begin() + 19;
    std::int64_t ms = 12000;
    for (Kind k : c.before) {
      at = events.insert(at, {ms, of(k)}) + 1;
      ms += 500;
    }
    at = events.insert(at, {14000, ch('Y')}) + 1;
    if (!c.typed) events.insert(at, {15000, of(Kind::kPause)});  // ends the pause still held
    LiveOptions options;
    options.pauseOnBlur = true;
    Played r = LiveRun(events, options).play();
    EXPECT_EQ(r.recording.find(" Y\n") != std::string::npos, c.typed) << r.recording;
  }
}

TEST(LiveHost, AStopMessageStaysUntilAKey) {
  struct Case {
    const char* name;
    std::vector<FakeWindow::Timed> events;
    std::int64_t shownMs;
  };
  const Case cases[] = {
      {"a key after a minute", {{61000, ch('q')}}, 60000},
      {"a key after half a second", {{1500, ch('q')}}, 500},
      {"the close button", {{1300, of(LiveEvent::Kind::kClose)}}, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveRun live(c.events);
    Platform p(live.host, live.font);
    live.host.attach(p);
    std::int64_t stoppedAt = 0;
    live.window.titles.clear();
    RunResult r = runToEnd(p, nullptr, [&](Game& g) {
      g.platform.clock.advanceTo(cyclesFromMs(1000));
      stoppedAt = live.window.now();
      throw StopError(kIllegalFunctionCall);
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NEAR(static_cast<double>(live.window.now() - stoppedAt) / kMs,
                static_cast<double>(c.shownMs), 15.0);
  }
}

// A signal noticed by the check after every wait: whatever screen waits, the run ends within a
// tenth of a second of it, and the host names it.
TEST(LiveHost, ASignalEndsEveryWaitWithinATenthOfASecond) {
  struct Case {
    const char* name;
    std::vector<FakeWindow::Timed> events;
    std::int64_t signalMs;
    bool stop;  // the program stops with an error at 1 s, its message shown
  };
  const Case cases[] = {
      {"the splash", {}, 1500, false},
      {"the handicap prompt", {}, 20000, false},
      {"the warhead prompt", {{4200, ch('3')}, {5000, key(kEnter)}}, 30000, false},
      {"the pause", {{2000, of(LiveEvent::Kind::kPause)}}, 9000, false},
      {"a stop message", {}, 1500, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeWindow* window = nullptr;
    const std::int64_t signalNs = c.signalMs * kMs;
    LiveOptions options;
    options.stopAsked = [&] {
      return window && window->now() >= signalNs ? std::string("SIGTERM") : std::string();
    };
    LiveRun live(c.events, options);
    window = &live.window;
    if (c.stop) {
      Platform p(live.host, live.font);
      live.host.attach(p);
      RunResult r = runToEnd(p, nullptr, [&](Game& g) {
        g.platform.clock.advanceTo(cyclesFromMs(1000));
        throw StopError(kIllegalFunctionCall);
      });
      EXPECT_EQ(r.exitCode, 1);
    } else {
      EXPECT_EQ(live.play().result.end, RunEnd::TimeUp);
    }
    EXPECT_EQ(live.host.endedBy(), "SIGTERM");
    EXPECT_GE(live.window.now(), signalNs);
    EXPECT_LT(live.window.now() - signalNs, 100 * kMs);
  }
}

// The window closed, or a signal, at every screen: the run ends at a whole millisecond M, the
// recording replayed headless to M (--run-for M) is the same run, and the window's last picture
// is the replay's screen there. A scrolling briefing, a battle and a tune leave no moment between
// two pictures for the end to fall in.
TEST(LiveHost, ARunEndedFromOutsideIsItsReplayToTheEnd) {
  struct Case {
    const char* name;
    std::int64_t atMs;  // real time of the close or the signal
    std::size_t keys;   // how many of aGame's events come first
    // What tells the screen: a text on the text screen, else the last event logged.
    const char* onTheScreen;
    const char* lastEvent;
  };
  const Case cases[] = {
      {"the splash", 1500, 0, nullptr, nullptr},
      {"the handicap prompt", 4700, 1, "4=PRACTICE", nullptr},
      {"the briefing, scrolling", 5200, 2, "You are the commander", nullptr},
      {"the warhead prompt", 5800, 3, "WARHEAD", nullptr},
      {"the controls", 6500, 4, "PRESS ANY KEY", nullptr},
      {"the battle", 9500, 18, nullptr, "\"launch\""},
      {"the end screen", 27000, 20, nullptr, "\"outcome\""},
  };
  for (const auto& c : cases) {
    for (bool signal : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (signal ? ", a signal" : ", the close button"));
      auto events = aGame();
      events.resize(c.keys);
      const FakeWindow* window = nullptr;
      LiveOptions options;
      if (signal) {
        options.stopAsked = [&] {
          return window && window->now() >= c.atMs * kMs ? std::string("SIGINT") : std::string();
        };
      } else {
        events.push_back({c.atMs, of(LiveEvent::Kind::kClose)});
      }
      LiveRun live(events, options);
      window = &live.window;
      const Played played = live.play();
      EXPECT_EQ(played.result.end, RunEnd::TimeUp);
      EXPECT_EQ(live.host.endedBy(), signal ? "SIGINT" : "the window was closed");
      const std::int64_t endMs = msFromCycles(played.end);
      EXPECT_EQ(played.end, cyclesFromMs(endMs)) << "not at a whole millisecond";
      const Played replay = replayHeadless(played.recording, endMs);
      expectSameRun(played, replay);
      EXPECT_EQ(replay.display.mode, c.onTheScreen ? ScreenMode::kText : ScreenMode::kGraphics);
      if (c.onTheScreen) {
        std::string text;
        for (const auto& row : replay.display.cells) {
          for (const Cell& cell : row) text += static_cast<char>(cell.ch);
        }
        EXPECT_NE(text.find(c.onTheScreen), std::string::npos) << text;
      }
      const std::string lastLine =
          played.events.substr(played.events.rfind('\n', played.events.size() - 2) + 1);
      if (c.lastEvent) {
        EXPECT_NE(lastLine.find(c.lastEvent), std::string::npos) << played.events;
      } else {
        EXPECT_EQ(played.events, "");
      }
      // The last picture shown, with the text cursor in its phase at the moment it was shown.
      ASSERT_FALSE(live.window.shows.empty());
      const bool blink = pacing::blinkOn(live.window.shows.back());
      Image expected = render(replay.display, live.font, blink);
      drawTextCursor(expected, replay.display, blink);
      EXPECT_TRUE(live.window.last.rgb == expected.rgb)
          << "the last picture is not the replay's screen at " << endMs << " ms";
    }
  }
}

// Pictures shown and waits made while nothing happens but the time: at the warhead prompt (one
// blinking line: a new picture at each change of phase) and at the end screen (nothing moves).
TEST(LiveHost, AWaitingPromptShowsOnlyWhatChanges) {
  struct Case {
    const char* name;
    std::vector<FakeWindow::Timed> events;
    std::int64_t fromMs;
    std::size_t most, least;
  };
  auto toEndScreen = aGame();
  toEndScreen.resize(toEndScreen.size() - 2);
  const Case cases[] = {
      {"warhead prompt", {{5000, ch('0')}, {5000, key(kEnter)}}, 10000, 10000 / 270 + 2, 30},
      {"end screen", toEndScreen, 30000, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto events = c.events;
    events.push_back({c.fromMs + 10000, of(LiveEvent::Kind::kClose)});
    LiveRun live(events);
    Played r = live.play();
    EXPECT_EQ(r.result.end, RunEnd::TimeUp);  // ended by the close button
    auto in = std::count_if(live.window.shows.begin(), live.window.shows.end(), [&](auto t) {
      return t >= c.fromMs * kMs && t < (c.fromMs + 10000) * kMs;
    });
    EXPECT_LE(static_cast<std::size_t>(in), c.most);
    EXPECT_GE(static_cast<std::size_t>(in), c.least);
  }
}

TEST(LiveHost, TheScreenshotKeyKeepsTheHeadlessScreenAndSaysSo) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    LiveRun live({{5000, ch('0')},
                  {5000, key(kEnter)},
                  {6000, of(LiveEvent::Kind::kScreenshot)},
                  {6001, of(LiveEvent::Kind::kScreenshot)},
                  {9000, of(LiveEvent::Kind::kClose)}});
    live.window.failScreenshots = fail;
    Played r = live.play();
    const std::string said =
        fail ? "Skyward - no screenshot: the disk is full" : "Skyward - screenshot 2";
    EXPECT_NE(std::find(live.window.titles.begin(), live.window.titles.end(), said),
              live.window.titles.end());
    EXPECT_EQ(live.window.titles.back(), "Skyward");  // the notice is gone after two seconds
    if (fail) continue;
    ASSERT_EQ(live.window.screenshots.size(), 2u);
    // The briefing, as the headless screenshot has it (no cursor, no blink).
    EXPECT_EQ(live.window.screenshots[1].width, 320);
    EXPECT_TRUE(live.window.screenshots[1].rgb == r.screen.rgb);
  }
}

// The host's words stand over the picture the window shows, never in the program's screen: the
// pause, and the volume for a moment after a volume key.
TEST(LiveHost, PauseAndVolumeAreShownOverThePictureOnly) {
  struct Case {
    const char* name;
    LiveEvent::Kind kind;
    const char* word;
    std::vector<std::pair<int, bool>> sound;
  };
  const Case cases[] = {
      {"pause", LiveEvent::Kind::kPause, "PAUSED", {{100, false}}},
      {"quieter", LiveEvent::Kind::kVolumeDown, "VOLUME 90%", {{100, false}, {90, false}}},
      {"louder at the top",
       LiveEvent::Kind::kVolumeUp,
       "VOLUME 100%",
       {{100, false}, {100, false}}},
      {"sound off", LiveEvent::Kind::kMute, "SOUND OFF", {{100, false}, {100, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Font font = loadFont(SKYWARD_DEFAULT_FONT);
    Image looked;
    LiveRun live({{5000, ch('0')},
                  {5000, key(kEnter)},
                  {6000, of(c.kind)},
                  {9000, of(LiveEvent::Kind::kClose)}});
    live.window.onTime = [&](std::int64_t now) {
      if (now >= 6500 * kMs && looked.rgb.empty() && !live.window.last.rgb.empty()) {
        looked = live.window.last;
      }
    };
    live.play();
    ASSERT_FALSE(looked.rgb.empty());
    // The top row of the picture holds the word, white on black; the rest is the briefing.
    Image expected(looked);
    drawOverlay(expected, font, c.word);
    EXPECT_TRUE(expected.rgb == looked.rgb) << "no " << c.word << " over the picture";
    EXPECT_EQ(live.window.sound, c.sound);
    if (c.kind != LiveEvent::Kind::kPause) {
      // Gone two seconds later: the last picture has no word over it.
      Image last = live.window.last;
      Image again = last;
      drawOverlay(again, font, c.word);
      EXPECT_FALSE(again.rgb == last.rgb);
    }
  }
}

// A run may start with the sound off (a remembered mute): the volume is kept for when it comes on.
TEST(LiveHost, ARunStartedMutedKeepsItsVolumeForTheSoundOn) {
  struct Case {
    const char* name;
    LiveEvent::Kind kind;
    std::pair<int, bool> after;
  };
  const Case cases[] = {
      {"sound on", LiveEvent::Kind::kMute, {60, false}},
      {"louder", LiveEvent::Kind::kVolumeUp, {70, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveOptions options;
    options.volume = 60;
    options.muted = true;
    LiveRun live({{5000, of(c.kind)}, {9000, of(LiveEvent::Kind::kClose)}}, options);
    live.play();
    const std::vector<std::pair<int, bool>> want = {{60, true}, c.after};
    EXPECT_EQ(live.window.sound, want);
  }
}

// A way in whose real time stands at a mark until it is moved on (the page's tests): with the
// program let run only as far as real time, it is held at its first advance at or past each mark,
// and the picture shown there is the headless screen of a run that ends at the mark.
class StandingWindow : public LiveWindow {
 public:
  explicit StandingWindow(std::vector<std::int64_t> marksMs) : marks_(std::move(marksMs)) {}
  std::int64_t nowNs() override { return now_; }
  void waitEvent(std::int64_t timeoutNs) override {
    const std::int64_t stop = stopNs();
    if (now_ < stop) {
      now_ = std::min(now_ + timeoutNs, stop);
      return;
    }
    host->showLatest();
    held.push_back({platform->clock.now(), shown});
    if (++mark_ >= marks_.size()) closed_ = true;
  }
  std::optional<LiveEvent> poll() override {
    if (!closed_) return std::nullopt;
    closed_ = false;
    marks_.clear();
    return LiveEvent{LiveEvent::Kind::kClose, {}};
  }
  void show(Image image) override { shown = std::move(image); }
  void setTitle(const std::string&) override {}
  std::string saveScreenshot(const IndexedImage&) override { return {}; }

  LiveHost* host = nullptr;
  Platform* platform = nullptr;
  Image shown;
  std::vector<std::pair<Cycles, Image>> held;  // the virtual time and the picture at each hold

 private:
  // Just short of the mark, so that a program a nanosecond ahead of it waits.
  std::int64_t stopNs() const {
    if (mark_ >= marks_.size()) return now_ + 1'000'000 * kMs;
    return pacing::nsFromCycles(cyclesFromMs(marks_[mark_])) - 1;
  }
  std::vector<std::int64_t> marks_;
  std::size_t mark_ = 0;
  std::int64_t now_ = 0;
  bool closed_ = false;
};

TEST(LiveHost, RealTimeStandingAtAMarkHoldsTheProgramThere) {
  const std::vector<std::int64_t> marks = {700, 1500, 2600, 4000};
  Font font = loadFont(SKYWARD_DEFAULT_FONT);
  StandingWindow window(marks);
  LiveOptions options;
  options.aheadNs = 1;
  LiveHost host(window, {12, 0, 0, 0}, options);
  Platform p(host, font);
  window.host = &host;
  window.platform = &p;
  host.attach(p);
  runToEnd(p, nullptr);
  ASSERT_EQ(window.held.size(), marks.size());
  for (std::size_t i = 0; i < marks.size(); ++i) {
    SCOPED_TRACE(marks[i]);
    const Cycles mark = cyclesFromMs(marks[i]);
    EXPECT_GE(window.held[i].first, mark);
    EXPECT_LT(window.held[i].first, mark + cyclesFromMs(50));
    HeadlessHost headless({12, 0, 0, 0});
    Platform q(headless, font);
    headless.watch(q.keyQueue);
    q.clock.setDeadline(mark);
    runToEnd(q, nullptr);
    // With the text cursor in its phase at the real time of the mark.
    const bool blink = pacing::blinkOn(pacing::nsFromCycles(mark) - 1);
    Image expected = render(q.screen.display(), font, blink);
    drawTextCursor(expected, q.screen.display(), blink);
    EXPECT_TRUE(window.held[i].second.rgb == expected.rgb)
        << "the picture held is not the headless screen at the mark";
  }
}

// A sound device whose clock runs fast or slow against real time, taking buffers of 11, 21 or 43
// ms, its calls now and then late by up to half a buffer (and the next ones early, catching up);
// the game, paced by it, queues a tone every 50 ms of virtual time as it goes, and now and then its
// own thread is held up for 25 ms. A sound server's device, with buffers of its own, now and then
// makes no call for 60 ms and then every call missed at once. No tone reaches the device after its
// start has been played, the device's place never jumps, and every tone's first sample leaves the
// callback within the lead (a buffer and the margin; and the call's lateness) of the real moment
// the game reached the tone's start.
TEST(AudioLink, ADeviceRunningFastOrSlowLosesNoToneAndNeverJumps) {
  struct Case {
    int buffer;
    double drift;
    bool holdUps;     // the device's calls late now and then, the game's thread held up
    int stallMs = 0;  // once a second the device makes no call for this long
  };
  const Case cases[] = {{512, -0.02, false},    {512, 0.0, false},     {512, 0.02, false},
                        {512, 0.02, true},      {1024, -0.02, true},   {1024, 0.02, true},
                        {2048, -0.02, true},    {2048, 0.02, true},    {512, 0.0, false, 60},
                        {512, -0.02, true, 60}, {1024, 0.02, true, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.buffer << " samples, drift " << c.drift << (c.holdUps ? ", held up" : "")
                 << ", stalls of " << c.stallMs << " ms");
    AudioLink link;
    link.setOrigin(0);
    const double periodNs = 1e9 * c.buffer / (kSampleRate * (1 + c.drift));
    const std::int64_t leadNs = link.leadNs(c.buffer);
    std::vector<std::int16_t> out(static_cast<std::size_t>(c.buffer));
    struct Pending {
      std::int64_t startSample, pushedNs;
    };
    std::vector<Pending> pending;
    std::int64_t virtualNs = 0, nextTone = 0, lost = 0, expected = 0;
    std::int64_t worst = 0, heldUntil = 0;
    std::int64_t calls = 0;
    std::int64_t lastPosition = 0;
    bool jumped = false;
    const std::int64_t endNs = 100 * pacing::kNsPerSecond;
    auto lateBy = [&](std::int64_t call) -> double {
      // Every 7th call late by up to half a buffer; the calls after it come at once, in turn.
      return c.holdUps && call % 7 == 3 ? periodNs * static_cast<double>(call % 5) / 8 : 0;
    };
    // The real moment of a call: those due in a stall (from 250 ms into each second) come at its
    // end, all at once.
    auto callAt = [&](std::int64_t call) {
      const double due = static_cast<double>(call) * periodNs;
      const double intoSecond = std::fmod(due, 1e9), from = 250e6, to = from + c.stallMs * 1e6;
      if (intoSecond >= from && intoSecond < to) return due - intoSecond + to;
      return due + lateBy(call);
    };
    for (std::int64_t now = 0; now < endNs; now += kMs / 2) {
      while (callAt(calls) <= static_cast<double>(now)) {
        link.fill(out, now);
        if (calls > 0 && link.position() - lastPosition != c.buffer) jumped = true;
        lastPosition = link.position();
        ++calls;
        std::erase_if(pending, [&](const Pending& t) {
          if (t.startSample >= link.position()) return false;
          worst = std::max(worst, now - t.pushedNs);
          return true;
        });
      }
      // The game: its work is quick, it sleeps to the moment due; once a second it is held up.
      if (c.holdUps && now % pacing::kNsPerSecond == 500 * kMs) heldUntil = now + 25 * kMs;
      if (now < heldUntil) continue;
      std::int64_t due = link.dueNs(now).value_or(now);
      while (virtualNs + kMs <= due) {
        virtualNs += kMs;
        if (virtualNs >= nextTone) {
          Cycles start = cyclesFromUs(static_cast<double>(virtualNs) / 1000);
          std::int64_t sample = firstSampleAt(start);
          if (sample < link.position()) ++lost;
          link.push({start, start + kCyclesPerTick, 440});
          pending.push_back({sample, now});
          ++expected;
          nextTone = virtualNs + 50 * kMs;
        }
      }
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(link.late(), 0u);
    EXPECT_FALSE(jumped);
    // The lead, and what a late call or a stall adds to it.
    EXPECT_LE(worst, leadNs + (c.holdUps ? static_cast<std::int64_t>(periodNs / 2) : 0) +
                         c.stallMs * kMs + 2 * kMs);
    EXPECT_GT(expected, 1900);
    // The game went at the device's pace.
    EXPECT_NEAR(static_cast<double>(virtualNs) / static_cast<double>(endNs), 1 + c.drift, 0.002);
  }
}

TEST(AudioLink, PausedItPlaysSilenceAndStandsStill) {
  AudioLink link;
  link.setOrigin(0);
  std::vector<std::int16_t> out(480, 7);
  link.push({0, kTimerHz, 440});
  link.fill(out, 100 * kMs);
  const std::int64_t at = link.position();
  link.setPaused(true);
  link.fill(out, 110 * kMs);
  EXPECT_EQ(link.position(), at);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](auto s) { return s == 0; }));
  EXPECT_EQ(link.dueNs(110 * kMs), link.dueNs(150 * kMs));
  link.setPaused(false);
  link.setVolume(0);
  link.fill(out, 120 * kMs);
  EXPECT_EQ(link.position(), at + 480);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](auto s) { return s == 0; }));
  EXPECT_FALSE(link.dueNs(120 * kMs + AudioLink::kSilentNs + 1).has_value());
  // A tone that comes after its start was played is counted.
  EXPECT_EQ(link.late(), 0u);
  link.push({cyclesFromMs(1), cyclesFromMs(500), 300});
  link.fill(out, 130 * kMs);
  EXPECT_EQ(link.late(), 1u);
}

// A device that falls silent for a long while (a context the browser holds back until a gesture,
// from its very first call or later; a hidden tab; a lost device) is left behind by the game,
// which real time paces meanwhile. When it plays again it goes on from where real time has taken
// the game, so the game waits no longer than the lead; a tone queued then is heard from its first
// sample, at its place. Paused meanwhile, it takes its place at the first call that plays, from the
// origin the game moved on by the pause.
TEST(AudioLink, ADeviceSilentForAWhileGoesOnFromWhereRealTimeTookTheGame) {
  struct Case {
    const char* what;
    std::int64_t playedFor;  // how long the device played before its silence
    bool pausedAfter;        // the game paused for 3 s as the device came back
  };
  const Case cases[] = {{"held back from the first call", 0, false},
                        {"silent after playing a while", 2000 * kMs, false},
                        {"back while the game is paused", 500 * kMs, true}};
  constexpr int kBuffer = 480;
  constexpr std::int64_t kPeriod = 10 * kMs;
  constexpr std::int64_t kSilence = 12000 * kMs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioLink link;
    link.setOrigin(0);
    std::vector<std::int16_t> out(kBuffer);
    std::int64_t now = 0;
    for (; now <= c.playedFor; now += kPeriod) link.fill(out, now);
    // Silent: the game is paced by real time from its origin.
    now += kSilence;
    EXPECT_FALSE(link.dueNs(now).has_value());
    std::int64_t origin = 0;
    if (c.pausedAfter) {
      link.setPaused(true);
      link.fill(out, now);
      EXPECT_FALSE(link.dueNs(now).has_value()) << "placed while paused";
      now += 3000 * kMs;
      link.fill(out, now);
      origin = 3000 * kMs;  // the pause moves the game's origin on
      link.setOrigin(origin);
      link.setPaused(false);
    }
    link.fill(out, now);
    const auto due = link.dueNs(now);
    ASSERT_TRUE(due.has_value());
    EXPECT_GE(*due, now - origin);
    EXPECT_LE(*due, now - origin + link.leadNs(kBuffer) + kMs);
    // A tone at the virtual time due now sounds from its first sample, in a later buffer.
    const Cycles start = cyclesFromUs(static_cast<double>(*due) / 1000);
    link.push({start, start + kCyclesPerTick, 440});
    std::int64_t first = -1;
    for (int call = 0; call < 20 && first < 0; ++call) {
      const std::int64_t at = link.position();
      now += kPeriod;
      link.fill(out, now);
      for (int i = 0; i < kBuffer && first < 0; ++i) {
        if (out[static_cast<std::size_t>(i)] != 0) first = at + i;
      }
    }
    // (It fades in over a millisecond centred on its start.)
    EXPECT_NEAR(static_cast<double>(first), static_cast<double>(firstSampleAt(start)),
                kSampleRate / 2000.0 + 1);
    EXPECT_EQ(link.late(), 0u);
  }
}

// The page's device comes up after the game has queued tones at the usual rate: taken before the
// device's first call, its own rate plays those tones as a link made at it would; once the device
// has played, the rate stays.
TEST(AudioLink, ARateTakenBeforeTheFirstCallPlaysTheTonesQueuedAtIt) {
  const Tone tones[] = {{0, cyclesFromMs(30), 440}, {cyclesFromMs(40), cyclesFromMs(90), 1000}};
  // The tones queued, then the rate taken (0: none), then the device's first call.
  auto play = [&](AudioLink& link, int rate) {
    link.setOrigin(0);
    for (const Tone& t : tones) link.push(t);
    if (rate != 0) {
      EXPECT_TRUE(link.setRate(rate));
    }
    std::vector<std::int16_t> out(8192);
    link.fill(out, 200 * kMs);
    return out;
  };
  AudioLink made(44100), taken;
  const auto expected = play(made, 0);
  EXPECT_EQ(play(taken, 44100), expected);
  EXPECT_EQ(taken.rate(), 44100);
  EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](auto s) { return s != 0; }));
  EXPECT_FALSE(taken.setRate(48000));
  EXPECT_EQ(taken.rate(), 44100);
}

}  // namespace
}  // namespace skyward
