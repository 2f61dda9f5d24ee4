// The host of a run the player watches, apart from the window library: virtual time kept in step
// with real time (or with the sound device's clock), the keys taken from the window at moments
// that a replay of the recording reproduces, the picture shown only when it changed, the pause,
// the screenshot key, and a stop message left on the screen to be read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/host.h"
#include "platform/output_file.h"
#include "platform/platform.h"
#include "platform/render.h"
#include "platform/sdl/audio_link.h"
#include "platform/sdl/cursor.h"
#include "platform/sdl/pacing.h"
#include "platform/sdl/recorder.h"

namespace skyward {

// What the window reports: a key of the machine's keyboard (already mapped), or one of its own
// doings.
struct LiveEvent {
  enum class Kind { kKey, kClose, kRedraw, kPause, kScreenshot, kFocusLost, kFocusGained };
  Kind kind = Kind::kRedraw;
  Key key{};
};

// The window as the host sees it. A test puts a fake with its own clock in its place.
class LiveWindow {
 public:
  virtual ~LiveWindow() = default;
  // Real time, ns, from any fixed start.
  virtual std::int64_t nowNs() = 0;
  // Returns once an event is waiting or timeoutNs has passed.
  virtual void waitEvent(std::int64_t timeoutNs) = 0;
  virtual std::optional<LiveEvent> poll() = 0;
  // Shows the screen, one image pixel per screen pixel.
  virtual void show(Image image) = 0;
  virtual void setTitle(const std::string& title) = 0;
};

struct LiveOptions {
  bool pauseOnBlur = false;         // losing the focus pauses until it comes back
  std::string screenshotDir = ".";  // where F12 writes its pictures
};

// Keys reach the keyboard queue only at moments that a headless replay of the recorded script
// reproduces exactly:
// - while the program works, a key is given the next virtual millisecond; the replay schedules it
//   there too, and in both runs it enters the queue at the same advance of the clock;
// - while the program waits for a key, virtual time stands still (as the replay's wait is a single
//   jump); a key arriving then is given the millisecond of the real time it came at, and the wait
//   ends with one jump there, the jump the replay makes to that key.
class LiveHost : public Host {
 public:
  static constexpr std::int64_t kMs = pacing::kNsPerMs;
  static constexpr std::int64_t kStallNs =
      pacing::Pacer::kStallNs;                           // behind by more: go on from here
  static constexpr std::int64_t kServiceNs = 8 * kMs;    // events taken at most this often at work
  static constexpr std::int64_t kPresentNs = 16 * kMs;   // at most ~60 pictures a second at work
  static constexpr std::int64_t kNoticeNs = 2000 * kMs;  // a notice stays in the title this long
  static constexpr std::int64_t kStopShownNs = 2000 * kMs;  // a stop message, unless a key comes
  static constexpr std::int64_t kLongWaitNs = 1000 * kMs;   // a wait with nothing to show

  LiveHost(LiveWindow& window, TimeOfDay start, LiveOptions options,
           KeyRecorder* recorder = nullptr, AudioLink* audio = nullptr)
      : window_(window),
        start_(start),
        options_(std::move(options)),
        recorder_(recorder),
        audio_(audio) {}

  void attach(Platform& p) {
    platform_ = &p;
    origin_ = window_.nowNs();
    if (audio_) audio_->setOrigin(origin_);
    p.clock.addListener([this](Cycles, Cycles after) { onAdvance(after); });
    p.speaker.addListener([this](const Tone& t) {
      if (!audio_ || !audio_->push(t)) ++dropped_;
    });
    window_.setTitle(kTitle);
    present(window_.nowNs());
  }

  void idle(Clock& clock) override {
    if (closed_) {
      endThrown_ = true;
      throw ProgramEnded{};
    }
    pump(Taking::kAtWork);
    if (paused_) holdPaused();
    for (;;) {
      if (closed_) {
        endThrown_ = true;
        throw ProgramEnded{};
      }
      const Cycles next = platform_->keyboard.nextScheduled();
      if (next != kNever) {
        clock.advanceTo(std::max(next, clock.now() + 1));
        return;
      }
      const std::int64_t now = window_.nowNs();
      const std::int64_t elapsedNs = elapsed(now);
      const Cycles deadline = clock.deadline();
      if (deadline != kNever && pacing::cyclesFromNs(elapsedNs) >= deadline) {
        clock.advanceTo(deadline);
        return;
      }
      endNotice(now);
      maybePresent(now, true);
      std::int64_t wait = untilNextChange(now);
      if (deadline != kNever) {
        wait = std::min(wait, pacing::nsFromCycles(deadline) - elapsedNs + kMs);
      }
      window_.waitEvent(std::max(kMs, wait));
      pump(Taking::kWaiting);
      if (paused_) holdPaused();
    }
  }

  TimeOfDay timeOfDay(Cycles now) const override { return pacing::timeOfDayAt(start_, now); }

  // The stop message stays until a key is pressed or kStopShownNs pass.
  void stopped() override {
    if (!platform_ || closed_) return;
    const std::int64_t from = window_.nowNs();
    present(from);
    keySeen_ = false;
    for (std::int64_t now = from; !closed_ && !keySeen_ && now - from < kStopShownNs;
         now = window_.nowNs()) {
      window_.waitEvent(std::min(kStopShownNs - (now - from), untilNextChange(now)));
      pump(Taking::kReading);
      maybePresent(window_.nowNs(), true);
    }
    if (closed_) endThrown_ = true;  // the program ends now in any case
  }

  std::uint64_t dropped() const { return dropped_; }

 private:
  static constexpr const char* kTitle = "Skyward";
  // How a key taken from the window is handled.
  enum class Taking { kAtWork, kWaiting, kReading };

  // The virtual time (ns) due now: by the sound device's clock while it plays, else by real time
  // from the origin (which the device's clock carries along, so that a change of source is
  // seamless).
  std::int64_t elapsed(std::int64_t now) {
    if (audio_) {
      if (auto due = audio_->dueNs(now)) {
        origin_ = now - *due;
        return *due;
      }
    }
    return now - origin_;
  }

  // After every advance of virtual time: wait for it to be due (events taken meanwhile), then see
  // to the events and the picture.
  void onAdvance(Cycles after) {
    if (closed_) return endOnce();
    const std::int64_t virtualNs = pacing::nsFromCycles(after);
    std::int64_t now = window_.nowNs();
    for (;;) {
      const std::int64_t e = elapsed(now);
      if (e - virtualNs > kStallNs) {
        // Far behind (a slow moment, a dragged window): go on from here rather than race.
        origin_ = now - virtualNs;
        if (audio_) audio_->resync(virtualNs);
        break;
      }
      const std::int64_t ahead = virtualNs - e;
      if (ahead < kMs) break;
      window_.waitEvent(std::min(ahead, kServiceNs));
      now = window_.nowNs();
      pump(Taking::kAtWork);
      if (paused_) holdPaused();
      if (closed_) return endOnce();
      now = window_.nowNs();
    }
    if (pump_.due(now)) pump(Taking::kAtWork);
    if (paused_) holdPaused();
    if (closed_) return endOnce();
    endNotice(now);
    maybePresent(now, false);
  }

  // The close button ends the program once; what the program's end does after that runs on
  // without waiting.
  void endOnce() {
    if (endThrown_) return;
    endThrown_ = true;
    throw ProgramEnded{};
  }

  void pump(Taking taking) {
    while (auto e = window_.poll()) {
      switch (e->kind) {
        case LiveEvent::Kind::kKey:
          if (taking == Taking::kReading) {
            keySeen_ = true;
          } else if (!paused_) {
            type(e->key, taking);
          }
          break;
        case LiveEvent::Kind::kClose:
          closed_ = true;
          break;
        case LiveEvent::Kind::kRedraw:
          dirty_ = true;
          break;
        case LiveEvent::Kind::kPause:
          paused_ = !paused_;
          pausedByBlur_ = false;
          break;
        case LiveEvent::Kind::kScreenshot:
          screenshot();
          break;
        case LiveEvent::Kind::kFocusLost:
          if (options_.pauseOnBlur && !paused_) paused_ = pausedByBlur_ = true;
          break;
        case LiveEvent::Kind::kFocusGained:
          if (pausedByBlur_) paused_ = pausedByBlur_ = false;
          break;
      }
    }
  }

  // A key enters the queue at a whole virtual millisecond, which the recording names.
  void type(Key k, Taking taking) {
    Clock& clock = platform_->clock;
    std::int64_t ms = msFromCycles(clock.now()) + 1;
    if (taking == Taking::kWaiting) {
      ms = std::max(ms, (elapsed(window_.nowNs()) + kMs - 1) / kMs);
    }
    platform_->keyboard.schedule(cyclesFromMs(ms), k);
    if (recorder_ && !recordingFailed_) {
      recorder_->key(ms, k);
      if (!recorder_->good()) {
        recordingFailed_ = true;
        std::cerr << "skyward: the recording could not be written; recording stopped\n";
      }
    }
  }

  // Paused: virtual time and the sound stand still, only the window's own keys work.
  void holdPaused() {
    const std::int64_t from = window_.nowNs();
    if (audio_) audio_->setPaused(true);
    window_.setTitle(std::string(kTitle) + " - paused (Pause goes on)");
    while (paused_ && !closed_) {
      window_.waitEvent(kLongWaitNs);
      pump(Taking::kAtWork);
      maybePresent(window_.nowNs(), true);
    }
    origin_ += window_.nowNs() - from;
    if (audio_) audio_->setPaused(false);
    noticeUntil_ = 0;
    window_.setTitle(kTitle);
  }

  // The screen as the headless screenshot shows it, into the pictures folder.
  void screenshot() {
    const std::int64_t now = window_.nowNs();
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // Written whole under a temporary name, then given the first free name: skyward-STAMP.png,
    // else skyward-STAMP-2.png and on; a full disk or a second program saving at the same moment
    // costs no file and leaves no empty one.
    const std::string stem = std::string("skyward-") + stamp;
    const std::string folder = options_.screenshotDir;
    try {
      OutputFile file = OutputFile::newIn(folder, stem + ".png");
      writePng(file.writePath(), render(platform_->screen.display(), platform_->screen.font()));
      std::string name = file.commitAsNew([&](int n) {
        return (std::filesystem::path(folder) /
                (n == 0 ? stem + ".png" : stem + "-" + std::to_string(n + 1) + ".png"))
            .string();
      });
      notice(now, "screenshot " + name);
    } catch (const std::exception& e) {
      std::cerr << "skyward: " << e.what() << '\n';
      notice(now, "no screenshot: " + std::string(e.what()));
    }
  }

  void notice(std::int64_t now, const std::string& text) {
    window_.setTitle(std::string(kTitle) + " - " + text);
    noticeUntil_ = now + kNoticeNs;
  }
  void endNotice(std::int64_t now) {
    if (noticeUntil_ != 0 && now >= noticeUntil_) {
      noticeUntil_ = 0;
      window_.setTitle(paused_ ? std::string(kTitle) + " - paused (Pause goes on)" : kTitle);
    }
  }

  // Real time until the picture or the title next changes by itself: the blink or the cursor's
  // phase, the end of a notice.
  std::int64_t untilNextChange(std::int64_t now) const {
    std::int64_t wait = kLongWaitNs;
    if (blinks_) wait = pacing::kBlinkNs - now % pacing::kBlinkNs + kMs;
    if (noticeUntil_ != 0) wait = std::min(wait, noticeUntil_ - now + kMs);
    return std::max(kMs, wait);
  }

  void maybePresent(std::int64_t now, bool force) {
    const bool changed = platform_->clock.outputs() != shownOutputs_ || dirty_ ||
                         (blinks_ && pacing::blinkOn(now) != shownBlink_);
    if (changed && (present_.due(now) || force)) present(now);
  }

  void present(std::int64_t now) {
    const Display& d = platform_->screen.display();
    const bool blink = pacing::blinkOn(now);
    Image image = render(d, platform_->screen.font(), blink);
    drawTextCursor(image, d, blink);
    window_.show(std::move(image));
    shownOutputs_ = platform_->clock.outputs();
    shownBlink_ = blink;
    dirty_ = false;
    blinks_ = hasBlink(d);
  }

  // The text screen changes by itself when a character blinks or the cursor is shown.
  static bool hasBlink(const Display& d) {
    if (d.mode != ScreenMode::kText) return false;
    if (d.cursorVisible) return true;
    for (int r = 0; r < Display::kRows; ++r) {
      for (int c = 0; c < d.width; ++c) {
        if (d.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)].fg >= 16) return true;
      }
    }
    return false;
  }

  LiveWindow& window_;
  TimeOfDay start_;
  LiveOptions options_;
  KeyRecorder* recorder_;
  AudioLink* audio_;
  Platform* platform_ = nullptr;

  std::int64_t origin_ = 0;  // real time of virtual time 0
  pacing::Every pump_{kServiceNs};
  pacing::Every present_{kPresentNs};
  std::uint64_t shownOutputs_ = ~0ull;
  bool shownBlink_ = true;
  bool blinks_ = false;
  bool dirty_ = true;
  bool closed_ = false;
  bool endThrown_ = false;
  bool paused_ = false;
  bool pausedByBlur_ = false;
  bool keySeen_ = false;
  bool recordingFailed_ = false;
  std::int64_t noticeUntil_ = 0;
  std::uint64_t dropped_ = 0;
};

}  // namespace skyward
