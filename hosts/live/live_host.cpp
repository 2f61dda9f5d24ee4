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
      volume_(std::clamp(options_.volume, 0, 100)) {
  if (audio_) audio_->setVolume(volume_);
}

void LiveHost::attach(Platform& p) {
  platform_ = &p;
  origin_ = window_.nowNs();
  if (audio_) audio_->setOrigin(origin_);
  p.clock.addListener([this](Cycles, Cycles after) { onAdvance(after); });
  p.speaker.addListener([this](const Tone& t) {
    if (!audio_ || !audio_->push(t)) ++dropped_;
  });
  window_.setTitle(kTitle);
  window_.soundChanged(volume_, muted_);
  present(window_.nowNs());
}

void LiveHost::idle(Clock& clock) {
  if (!ending()) pump(Taking::kAtWork);
  if (paused_) holdPaused();
  for (;;) {
    const Cycles next = platform_->keyboard.nextScheduled();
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
    endNotice(now);
    maybePresent(now, true);
    std::int64_t wait = untilNextChange(now);
    if (deadline != kNever) {
      wait = std::min(wait, pacing::nsFromCycles(deadline) - elapsedNs + kMs);
    }
    waitEvent(std::max(kMs, wait));
    pump(Taking::kWaiting);
    if (paused_) holdPaused();
  }
}

void LiveHost::stopped() {
  if (!platform_ || ending()) return;
  stopping_ = true;
  window_.setTitle(std::string(kTitle) + " - stopped (a key ends)");
  present(window_.nowNs());
  keySeen_ = false;
  while (!ending() && !keySeen_) {
    const std::int64_t now = window_.nowNs();
    waitEvent(untilNextChange(now));
    pump(Taking::kReading);
    maybePresent(window_.nowNs(), true);
  }
  stopping_ = false;
}

void LiveHost::showLatest() {
  if (platform_) maybePresent(window_.nowNs(), true);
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
  if (ending() && after >= platform_->clock.deadline()) maybePresent(window_.nowNs(), true);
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
    if (paused_) holdPaused();
    if (ending()) return;
    now = window_.nowNs();
  }
  if (pump_.due(now)) pump(Taking::kAtWork);
  if (paused_) holdPaused();
  if (ending()) return;
  endNotice(now);
  maybePresent(now, false);
}

// The window closed or a signal came: the run ends at the next whole millisecond, once every key
// typed has reached the queue. A headless replay of the recording given that --run-for stops at
// the same advance of the clock, so both end on the same screen.
void LiveHost::endFromOutside(std::string why) {
  if (ending() || !platform_) return;
  endedBy_ = std::move(why);
  // The last picture is the screen alone, as the replay's screenshot has it.
  paused_ = pausedByBlur_ = false;
  screenNotice_.clear();
  dirty_ = true;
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
        } else if (!paused_) {
          type(e->key, taking);
        }
        break;
      case LiveEvent::Kind::kClose:
        endFromOutside("the window was closed");
        break;
      case LiveEvent::Kind::kRedraw:
        dirty_ = true;
        break;
      case LiveEvent::Kind::kPause:
        if (stopping_) break;  // nothing runs that could be held
        paused_ = !paused_;
        pausedByBlur_ = false;
        dirty_ = true;
        break;
      case LiveEvent::Kind::kScreenshot:
        screenshot();
        break;
      case LiveEvent::Kind::kFocusLost:
        if (options_.pauseOnBlur && !paused_ && !stopping_) {
          paused_ = pausedByBlur_ = true;
          dirty_ = true;
        }
        break;
      case LiveEvent::Kind::kFocusGained:
        if (pausedByBlur_) {
          paused_ = pausedByBlur_ = false;
          dirty_ = true;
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
  platform_->keyboard.schedule(cyclesFromMs(ms), k);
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
  window_.setTitle(title());
  while (paused_ && !ending()) {
    maybePresent(window_.nowNs(), true);
    waitEvent(untilNextChange(window_.nowNs()));
    pump(Taking::kAtWork);
    endNotice(window_.nowNs());
  }
  origin_ += window_.nowNs() - from;
  if (audio_) {
    audio_->setOrigin(origin_);
    audio_->setPaused(false);
  }
  noticeUntil_ = 0;
  notice_.clear();
  screenNotice_.clear();
  window_.setTitle(title());
  maybePresent(window_.nowNs(), true);
}

// The screen as the headless screenshot shows it, kept by the way in.
void LiveHost::screenshot() {
  const std::int64_t now = window_.nowNs();
  try {
    notice(now,
           window_.saveScreenshot(
               renderIndexed(platform_->screen.display(), platform_->screen.font())),
           false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skyward: %s\n", e.what());
    notice(now, "no screenshot: " + std::string(e.what()), false);
  }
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
  notice(window_.nowNs(), muted_ ? "SOUND OFF" : "VOLUME " + std::to_string(volume_) + "%", true);
}

void LiveHost::notice(std::int64_t now, const std::string& text, bool onScreen) {
  notice_ = text;
  screenNotice_ = onScreen ? text : std::string();
  noticeUntil_ = now + kNoticeNs;
  window_.setTitle(title());
  if (onScreen) dirty_ = true;
}

void LiveHost::endNotice(std::int64_t now) {
  if (noticeUntil_ != 0 && now >= noticeUntil_) {
    noticeUntil_ = 0;
    notice_.clear();
    if (!screenNotice_.empty()) dirty_ = true;
    screenNotice_.clear();
    window_.setTitle(title());
  }
}

std::string LiveHost::title() const {
  std::string t = kTitle;
  if (paused_) t += " - paused (Pause goes on)";
  if (!notice_.empty()) t += " - " + notice_;
  return t;
}

// Real time until the picture or the title next changes by itself: the blink or the cursor's
// phase, the end of a notice.
std::int64_t LiveHost::untilNextChange(std::int64_t now) const {
  std::int64_t wait = kLongWaitNs;
  if (blinks_) wait = pacing::kBlinkNs - now % pacing::kBlinkNs + kMs;
  if (noticeUntil_ != 0) wait = std::min(wait, noticeUntil_ - now + kMs);
  return std::max(kMs, wait);
}

void LiveHost::maybePresent(std::int64_t now, bool force) {
  const bool changed = platform_->clock.outputs() != shownOutputs_ || dirty_ ||
                       (blinks_ && pacing::blinkOn(now) != shownBlink_) ||
                       overlayText() != shownOverlay_;
  if (changed && (present_.due(now) || force)) present(now);
}

std::string LiveHost::overlayText() const {
  if (paused_) return kPausedWord;
  return screenNotice_;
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

void LiveHost::present(std::int64_t now) {
  const Display& d = platform_->screen.display();
  const bool blink = pacing::blinkOn(now);
  Image image = render(d, platform_->screen.font(), blink);
  drawTextCursor(image, d, blink);
  shownOverlay_ = overlayText();
  if (!shownOverlay_.empty()) drawOverlay(image, platform_->screen.font(), shownOverlay_);
  window_.show(std::move(image));
  shownOutputs_ = platform_->clock.outputs();
  shownBlink_ = blink;
  dirty_ = false;
  blinks_ = hasBlink(d);
}

void drawOverlay(Image& image, const Font& font, const std::string& text) {
  constexpr int kGlyph = 8, kMargin = 4;
  const int textW = static_cast<int>(text.size()) * kGlyph;
  const int boxW = std::min(image.width, textW + 2 * kMargin);
  const int boxH = std::min(image.height, kGlyph + 2 * kMargin);
  const int x0 = (image.width - boxW) / 2, y0 = kMargin;
  auto put = [&](int x, int y, std::uint8_t v) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
              static_cast<std::size_t>(x)) *
             3;
    image.rgb[i] = image.rgb[i + 1] = image.rgb[i + 2] = v;
  };
  for (int y = y0; y < y0 + boxH; ++y) {
    for (int x = x0; x < x0 + boxW; ++x) put(x, y, 0);
  }
  const int tx = (image.width - textW) / 2, ty = y0 + kMargin;
  for (std::size_t c = 0; c < text.size(); ++c) {
    const auto code = static_cast<std::uint8_t>(text[c]);
    for (int y = 0; y < kGlyph; ++y) {
      for (int x = 0; x < kGlyph; ++x) {
        if (font.pixel(code, x, y)) put(tx + static_cast<int>(c) * kGlyph + x, ty + y, 255);
      }
    }
  }
}

}  // namespace skyward
