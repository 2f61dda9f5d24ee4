// The live host: pacing, the keys' moments, the pause, the sound's volume, the screenshot key, the
// held stop message and the picture with what the host says over it.
#include "hosts/live/live_host.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "hosts/live/cursor.h"

namespace skyward {

LiveHost::LiveHost(LiveWindow& window, TimeOfDay start, LiveOptions options, KeyRecorder* recorder,
                   AudioLink* audio)
    : window_(window),
      start_(start),
      options_(std::move(options)),
      recorder_(recorder),
      audio_(audio),
      shown_(window),
      volume_(std::clamp(options_.volume, 0, 100)),
      muted_(options_.muted) {
  if (audio_) audio_->setVolume(muted_ ? 0 : volume_);
}

void LiveHost::attach(Platform& p) {
  platform_ = &p;
  shown_.attach(p);
  origin_ = window_.nowNs();
  if (audio_) audio_->setOrigin(origin_);
  p.clock.addListener([this](Cycles, Cycles after) { onAdvance(after); });
  p.speaker.addListener([this](const Tone& t) {
    if (!audio_ || !audio_->push(t)) ++dropped_;
  });
  window_.setTitle(Presentation::kTitle);
  window_.soundChanged(volume_, muted_);
  shown_.present(window_.nowNs());
}

void LiveHost::idle(Clock& clock) {
  if (!ending()) pump(Taking::kAtWork);
  if (paused()) holdPaused();
  for (;;) {
    const Cycles next = platform_->keyQueue.nextScheduled();
    if (next != kNever || ending()) {
      // Ending: on to the deadline at once, where the clock ends the run, as headless does.
      clock.advanceTo(std::max(next != kNever ? next : clock.deadline(), clock.now() + 1));
      return;
    }
    const std::int64_t now = window_.nowNs();
    const std::int64_t elapsedNs = elapsed(now);
    const Cycles deadline = clock.deadline();
    if (deadline != kNever && pacing::cyclesFromNs(elapsedNs) >= deadline) {
      clock.advanceTo(deadline);
      return;
    }
    shown_.endNotice(now);
    shown_.maybePresent(now, true);
    std::int64_t wait = shown_.untilNextChange(now);
    if (deadline != kNever) {
      wait = std::min(wait, pacing::nsFromCycles(deadline) - elapsedNs + kMs);
    }
    waitEvent(std::max(kMs, wait));
    pump(Taking::kWaiting);
    if (paused()) holdPaused();
  }
}

void LiveHost::stopped() {
  if (!platform_ || ending()) return;
  setPhase(Phase::kStopped);
  window_.setTitle(std::string(Presentation::kTitle) + " - stopped (a key ends)");
  shown_.present(window_.nowNs());
  keySeen_ = false;
  while (!ending() && !keySeen_) {
    const std::int64_t now = window_.nowNs();
    waitEvent(shown_.untilNextChange(now));
    pump(Taking::kReading);
    shown_.maybePresent(window_.nowNs(), true);
  }
  if (phase_ == Phase::kStopped) setPhase(Phase::kRunning);
}

void LiveHost::showLatest() {
  if (platform_) shown_.maybePresent(window_.nowNs(), true);
}

// The virtual time (ns) due now: by the sound device's clock while it plays, else by real time
// from the origin (which the device's clock carries along, so that a change of source is
// seamless).
std::int64_t LiveHost::elapsed(std::int64_t now) {
  if (audio_) {
    if (auto due = audio_->dueNs(now)) {
      origin_ = now - *due;
      audio_->setOrigin(origin_);  // where a device that falls silent takes up again
      return *due;
    }
  }
  return now - origin_;
}

// After every advance of virtual time: wait for it to be due (events taken meanwhile), then see
// to the events and the picture. Once the run is ending nothing is waited for, and the picture
// at the deadline, where the clock ends the run, is the last one.
void LiveHost::onAdvance(Cycles after) {
  checkStop();
  if (!ending()) keepPace(after);
  if (ending() && after >= platform_->clock.deadline()) shown_.maybePresent(window_.nowNs(), true);
}

void LiveHost::keepPace(Cycles after) {
  const std::int64_t virtualNs = pacing::nsFromCycles(after);
  std::int64_t now = window_.nowNs();
  for (;;) {
    const std::int64_t e = elapsed(now);
    if (e - virtualNs > kStallNs) {
      // Far behind (a slow moment, a dragged window): go on from here rather than race.
      origin_ = now - virtualNs;
      if (audio_) {
        audio_->setOrigin(origin_);
        audio_->resync(virtualNs);
      }
      break;
    }
    const std::int64_t ahead = virtualNs - e;
    if (ahead < options_.aheadNs) break;
    waitEvent(std::min(ahead, kServiceNs));
    pump(Taking::kAtWork);
    if (paused()) holdPaused();
    if (ending()) return;
    now = window_.nowNs();
  }
  if (pump_.due(now)) pump(Taking::kAtWork);
  if (paused()) holdPaused();
  if (ending()) return;
  shown_.endNotice(now);
  shown_.maybePresent(now, false);
}

// The window closed or a signal came: the run ends at the next whole millisecond, once every key
// typed has reached the queue. A headless replay of the recording given that --run-for stops at
// the same advance of the clock, so both end on the same screen.
void LiveHost::endFromOutside(std::string why) {
  if (ending() || !platform_) return;
  endedBy_ = std::move(why);
  // The last picture is the screen alone, as the replay's screenshot has it: no pause.
  setPhase(Phase::kEnding);
  shown_.clearScreenNotice();
  shown_.markDirty();
  Clock& clock = platform_->clock;
  const std::int64_t ms = std::max(msFromCycles(clock.now()) + 1, lastTypedMs_);
  clock.setDeadline(std::min(clock.deadline(), cyclesFromMs(ms)));
}

void LiveHost::checkStop() {
  if (ending() || !options_.stopAsked) return;
  if (std::string why = options_.stopAsked(); !why.empty()) endFromOutside(std::move(why));
}

// Every wait of the host: cut short, and followed by the check, when a stop is to be seen.
void LiveHost::waitEvent(std::int64_t timeoutNs) {
  if (options_.stopAsked) timeoutNs = std::min(timeoutNs, kStopCheckNs);
  window_.waitEvent(timeoutNs);
  checkStop();
}

// Once the run is ending nothing more is taken.
void LiveHost::pump(Taking taking) {
  while (!ending()) {
    auto e = window_.poll();
    if (!e) break;
    switch (e->kind) {
      case LiveEvent::Kind::kKey:
        if (taking == Taking::kReading) {
          keySeen_ = true;
        } else if (!paused()) {
          type(e->key, taking);
        }
        break;
      case LiveEvent::Kind::kClose:
        endFromOutside("the window was closed");
        break;
      case LiveEvent::Kind::kRedraw:
        shown_.markDirty();
        break;
      case LiveEvent::Kind::kPause:
        if (phase_ == Phase::kStopped) break;  // nothing runs that could be held
        setPhase(paused() ? Phase::kRunning : Phase::kPausedByKey);
        shown_.markDirty();
        break;
      case LiveEvent::Kind::kScreenshot:
        screenshot();
        break;
      case LiveEvent::Kind::kFocusLost:
        if (options_.pauseOnBlur && phase_ == Phase::kRunning) {
          setPhase(Phase::kPausedByBlur);
          shown_.markDirty();
        }
        break;
      case LiveEvent::Kind::kFocusGained:
        if (phase_ == Phase::kPausedByBlur) {
          setPhase(Phase::kRunning);
          shown_.markDirty();
        }
        break;
      case LiveEvent::Kind::kMute:
      case LiveEvent::Kind::kVolumeUp:
      case LiveEvent::Kind::kVolumeDown:
        changeVolume(e->kind);
        break;
    }
  }
}

// A key enters the queue at a whole virtual millisecond, which the recording names.
void LiveHost::type(Key k, Taking taking) {
  if (ending()) return;  // too late: the run ends before it would arrive
  Clock& clock = platform_->clock;
  std::int64_t ms = msFromCycles(clock.now()) + 1;
  if (taking == Taking::kWaiting) {
    ms = std::max(ms, (elapsed(window_.nowNs()) + kMs - 1) / kMs);
  }
  platform_->keyQueue.schedule(cyclesFromMs(ms), k);
  lastTypedMs_ = std::max(lastTypedMs_, ms);
  if (recorder_ && !recordingFailed_) {
    recorder_->key(ms, k);
    if (!recorder_->good()) {
      recordingFailed_ = true;
      std::fputs("skyward: the recording could not be written; recording stopped\n", stderr);
    }
  }
}

// Paused: virtual time and the sound stand still, only the window's own keys work; the word
// stands over the picture.
void LiveHost::holdPaused() {
  const std::int64_t from = window_.nowNs();
  if (audio_) audio_->setPaused(true);
  shown_.showTitle();
  while (paused()) {
    shown_.maybePresent(window_.nowNs(), true);
    waitEvent(shown_.untilNextChange(window_.nowNs()));
    pump(Taking::kAtWork);
    shown_.endNotice(window_.nowNs());
  }
  origin_ += window_.nowNs() - from;
  if (audio_) {
    audio_->setOrigin(origin_);
    audio_->setPaused(false);
  }
  shown_.clearNotices();
  shown_.showTitle();
  shown_.maybePresent(window_.nowNs(), true);
}

// The screen as the headless screenshot shows it, kept by the way in.
void LiveHost::screenshot() {
  const std::int64_t now = window_.nowNs();
  try {
    shown_.notice(now,
                  window_.saveScreenshot(
                      renderIndexed(platform_->screen.display(), platform_->screen.font())),
                  false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skyward: %s\n", e.what());
    shown_.notice(now, "no screenshot: " + std::string(e.what()), false);
  }
}

// Every change of phase: the pause shows from the next picture and title on.
void LiveHost::setPhase(Phase phase) {
  phase_ = phase;
  shown_.setPaused(paused());
}

void LiveHost::changeVolume(LiveEvent::Kind kind) {
  if (kind == LiveEvent::Kind::kMute) {
    muted_ = !muted_;
  } else {
    const int step = kind == LiveEvent::Kind::kVolumeUp ? kVolumeStep : -kVolumeStep;
    volume_ = std::clamp(volume_ + step, 0, 100);
    muted_ = false;
  }
  if (audio_) audio_->setVolume(muted_ ? 0 : volume_);
  window_.soundChanged(volume_, muted_);
  shown_.notice(window_.nowNs(), muted_ ? "SOUND OFF" : "VOLUME " + std::to_string(volume_) + "%",
                true);
}

}  // namespace skyward
