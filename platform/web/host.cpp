// The web page's host: pacing by sleeps, the canvas picture, keys and sound from the page, and
// the hold of virtual time for the page's tests.
#include "platform/web/host.h"

#include <emscripten.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "platform/live/cursor.h"
#include "platform/render.h"

namespace skyward {
namespace {

using pacing::kNsPerMs;

constexpr std::int64_t kMinSleepNs = 4 * kNsPerMs;  // shorter leads are not worth a sleep
constexpr std::int64_t kMaxBusyNs = 50 * kNsPerMs;  // a program behind still lets the page run
constexpr int kLatencyMs = 60;                      // sound plays this far behind real time
constexpr int kResyncMs = 150;                      // drift that makes the sound jump
constexpr int kHeldWaitMs = 20;  // tests: how often a held program looks for a new mark

// The JavaScript bodies below are not C++.
// clang-format off
// Shows an RGBA picture in the page's screen canvas, sized to it.
EM_JS(void, web_show, (const std::uint8_t* rgba, int width, int height), {
  const canvas = Module.canvas;
  if (canvas.width != width) canvas.width = width;
  if (canvas.height != height) canvas.height = height;
  const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
  canvas.getContext("2d").putImageData(new ImageData(pixels, width, height), 0, 0);
  if (Module.onPicture) Module.onPicture();
});

// Sleeps until the time is up or a key or a new mark comes, whichever is first.
EM_ASYNC_JS(void, web_wait, (int ms), {
  await new Promise(resolve => {
    const done = () => {
      clearTimeout(timer);
      Module.skywardWake = null;
      resolve();
    };
    const timer = setTimeout(done, ms);
    Module.skywardWake = done;
  });
});

EM_JS(void, web_wake, (), {
  if (Module.skywardWake) Module.skywardWake();
});
// clang-format on

std::int64_t realNs() {
  return static_cast<std::int64_t>(emscripten_get_now() * 1e6);
}

}  // namespace

WebHost::WebHost(TimeOfDay start, bool test)
    : start_(start), test_(test), pacer_(realNs()), lastYieldNs_(realNs()) {
  if (test_) script_ = recordingHeader(start_, 1.0);
}

void WebHost::attach(Platform& p) {
  platform_ = &p;
  p.clock.addListener([this](Cycles, Cycles after) { onAdvance(after); });
  p.speaker.addListener([this](const Tone& t) { tone(t); });
}

void WebHost::tone(const Tone& t) {
  if (renderer_) renderer_->add(t);
  if (test_) toneLog_.push_back(t);
}

std::int64_t WebHost::elapsedMs(std::int64_t realNow) const {
  return msFromCycles(pacing::cyclesFromNs(pacer_.elapsed(realNow)));
}

bool WebHost::blinkPhase(std::int64_t realNow) const {
  // Tests see the blink of virtual time, as the headless pictures do not depend on real time.
  return pacing::blinkOn(test_ ? pacing::nsFromCycles(platform_->clock.now()) : realNow);
}

void WebHost::present(std::int64_t realNow, bool force) {
  const bool blink = blinkPhase(realNow);
  const std::uint64_t outputs = platform_->clock.outputs();
  if (!force && outputs == shownOutputs_ && blink == shownBlink_) return;
  shownOutputs_ = outputs;
  shownBlink_ = blink;
  const Display& d = platform_->screen.display();
  Image image = render(d, platform_->screen.font(), blink);
  drawTextCursor(image, d, blink);
  const auto pixels = static_cast<std::size_t>(image.width * image.height);
  rgba_.resize(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    rgba_[i * 4] = image.rgb[i * 3];
    rgba_[i * 4 + 1] = image.rgb[i * 3 + 1];
    rgba_[i * 4 + 2] = image.rgb[i * 3 + 2];
    rgba_[i * 4 + 3] = 255;
  }
  web_show(rgba_.data(), image.width, image.height);
  // Tones long past are no longer needed, also while the sound is paused.
  if (renderer_) {
    renderer_->forgetBefore(sampleAt(platform_->clock.now(), sampleRate_) -
                            static_cast<std::int64_t>(sampleRate_));
  }
}

void WebHost::onAdvance(Cycles after) {
  if (test_) {
    while (after >= mark_) {
      if (!held_) present(realNs(), true);
      held_ = true;
      web_wait(kHeldWaitMs);
    }
    held_ = false;
    return;
  }
  std::int64_t now = realNs();
  std::int64_t d = pacer_.delay(pacing::nsFromCycles(after), now);
  if (d >= kMinSleepNs) {
    present(now);
    emscripten_sleep(static_cast<unsigned>(d / kNsPerMs));
    lastYieldNs_ = realNs();
  } else if (now - lastYieldNs_ > kMaxBusyNs) {
    // Behind real time: the page still gets to draw and take keys.
    present(now);
    emscripten_sleep(0);
    lastYieldNs_ = realNs();
  }
}

void WebHost::idle(Clock& clock) {
  Keyboard& keyboard = platform_->keyboard;
  if (test_) {
    // As headless: on to the next key, or else to the mark, where the program is held.
    Cycles next = keyboard.nextScheduled();
    if (next == kNever) next = mark_;
    clock.advanceTo(std::max(next, clock.now() + 1));
    return;
  }
  std::int64_t now = realNs();
  present(now);
  if (keyboard.nextScheduled() == kNever) {
    // Nothing to do until a key comes or the blink turns.
    const std::int64_t sinceTurn = now % pacing::kBlinkNs;
    web_wait(static_cast<int>((pacing::kBlinkNs - sinceTurn) / kNsPerMs) + 1);
    now = realNs();
    present(now);
  }
  lastYieldNs_ = now;
  clock.advanceTo(
      pacing::idleTarget(pacing::cyclesFromNs(pacer_.elapsed(now)), keyboard.nextScheduled()));
}

void WebHost::type(Key key) {
  if (platform_ == nullptr) return;
  std::int64_t ms = msFromCycles(platform_->clock.now()) + 1;
  // A program waiting lets virtual time follow real time; the key comes when it was typed.
  if (!test_) ms = std::max(ms, elapsedMs(realNs()));
  ms = std::max(ms, lastKeyMs_);
  lastKeyMs_ = ms;
  platform_->keyboard.schedule(cyclesFromMs(ms), key);
  if (test_) {
    if (auto token = keymap::scriptToken(key)) script_ += fmt::format("{} {}\n", ms, *token);
  }
  web_wake();
}

void WebHost::startAudio(int sampleRate) {
  if (sampleRate < 8000 || sampleRate > 384000) return;
  if (!renderer_ || sampleRate != sampleRate_) {
    sampleRate_ = sampleRate;
    renderer_.emplace(sampleRate);
    // The tones that may still sound: those queued and not yet ended.
    if (platform_ != nullptr) {
      for (const Tone& t : platform_->speaker.queued()) {
        if (t.end + kTimerHz > platform_->clock.now()) renderer_->add(t);
      }
    }
  }
  audioSynced_ = false;
}

std::span<const float> WebHost::audio(int frames) {
  frames = std::clamp(frames, 0, kMaxAudioFrames);
  const auto n = static_cast<std::size_t>(frames);
  out_.assign(n, 0.0f);
  if (!renderer_) return out_;
  // The time line plays a little behind real time, so that a tone begun now is heard whole.
  std::int64_t target = pacing::samplesFromNs(pacer_.elapsed(realNs()), sampleRate_) -
                        static_cast<std::int64_t>(sampleRate_) * kLatencyMs / 1000;
  if (!audioSynced_ ||
      std::llabs(position_ - target) > static_cast<std::int64_t>(sampleRate_) * kResyncMs / 1000) {
    position_ = target;
    audioSynced_ = true;
  }
  pcm_.assign(n, 0);
  std::size_t before = 0;
  if (position_ < 0) before = std::min(n, static_cast<std::size_t>(-position_));
  if (before < n) {
    renderer_->render(position_ + static_cast<std::int64_t>(before),
                      std::span<std::int16_t>(pcm_).subspan(before));
  }
  position_ += frames;
  renderer_->forgetBefore(position_);
  for (std::size_t i = 0; i < n; ++i) out_[i] = static_cast<float>(pcm_[i]) / 32768.0f;
  return out_;
}

void WebHost::runTo(std::int64_t ms) {
  if (!test_) return;
  mark_ = cyclesFromMs(std::max<std::int64_t>(0, ms));
  web_wake();
}

std::int64_t WebHost::nowMs() const {
  return platform_ ? msFromCycles(platform_->clock.now()) : 0;
}

std::string WebHost::tones() const {
  std::string text;
  for (const Tone& t : toneLog_) text += fmt::format("{} {} {}\n", t.start, t.end, t.frequency);
  return text;
}

std::vector<std::int16_t> WebHost::samples(std::int64_t count) const {
  ToneRenderer renderer(kSampleRate);
  for (const Tone& t : toneLog_) renderer.add(t);
  std::vector<std::int16_t> out(static_cast<std::size_t>(std::max<std::int64_t>(0, count)));
  renderer.render(0, out);
  return out;
}

}  // namespace skyward
