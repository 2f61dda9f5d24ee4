// The sound's way from the game's thread to the sound device, and the device's clock that paces
// the game: the device plays the virtual time line at its own rate and never skips, and the game
// keeps a short lead on it, so that every tone is heard from its start and the two never drift.
// The lead is a buffer of the device's and a margin: when the device calls for its next buffer
// the game has already queued every tone that starts in it, whatever the buffer's size.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "hosts/live/pacing.h"
#include "hosts/live/tone_ring.h"
#include "platform/audio.h"

namespace skyward {

// Shared by the game's thread (push, dueNs, setVolume, setPaused, resync) and the device's
// callback (fill). The callback owns the renderer and its place on the time line; the rest passes
// through atomics, so neither side ever waits for the other.
class AudioLink {
 public:
  // The game runs this far ahead of the end of the buffer the device takes next.
  static constexpr std::int64_t kMarginNs = 30 * pacing::kNsPerMs;
  // A device that has not called for this long is taken for gone: real time paces the game.
  static constexpr std::int64_t kSilentNs = 200 * pacing::kNsPerMs;
  // A device with buffers of its own beyond the one it takes (a sound server's) plays on from
  // them while its calls are held up, and then calls for the buffers missed at once: the game
  // goes on by real time this far past the last call, so that those calls find their tones.
  static constexpr std::int64_t kReachNs = 100 * pacing::kNsPerMs;

  explicit AudioLink(int rate = kSampleRate) : rate_(rate), renderer_(rate) {}
  AudioLink(const AudioLink&) = delete;
  AudioLink& operator=(const AudioLink&) = delete;

  int rate() const { return rate_; }
  // Device side, before its first call: the device plays at `rate` after all (a page learns its
  // device's rate only once it may sound; the page is one thread). The tones queued so far are
  // played at it. False, and nothing changes, once the device has played.
  bool setRate(int rate) {
    if (started_) return false;
    rate_ = rate;
    renderer_ = ToneRenderer(rate);
    return true;
  }

  // Game side. False when the ring is full (the tone is not heard).
  bool push(const Tone& tone) { return ring_.push(tone); }
  // Where real time 0 of the game's own pacing lies: the device starts playing from there, and
  // goes on from there after a silence (the game keeps it current while real time paces it).
  void setOrigin(std::int64_t realNs) { origin_.store(realNs); }
  void setVolume(int percent) { volume_.store(std::clamp(percent, 0, 100)); }
  // While paused the device plays silence and its place on the time line stands still.
  void setPaused(bool paused) { paused_.store(paused); }
  // The game fell behind (a stall): the device goes on from virtual time virtualNs less the lead.
  // This and the device's own silence (below) are the only jumps of the device's place.
  void resync(std::int64_t virtualNs) { resyncNs_.store(virtualNs); }

  // The virtual time (ns) due at real time nowNs: the device's place on the time line at its last
  // call, carried on by the real time since then (for kReachNs at most, or the buffer it took if
  // longer; not while paused), plus the lead. Nothing before the first call, once the device has
  // been silent for kSilentNs, or while it waits, paused, to take its place again.
  std::optional<std::int64_t> dueNs(std::int64_t nowNs) const {
    std::int64_t at = 0, start = 0, len = 0, lead = 0;
    bool placed = false;
    for (;;) {
      std::uint64_t before = seq_.load(std::memory_order_acquire);
      if (before % 2 != 0) continue;  // a call is writing
      at = calledAt_.load(std::memory_order_acquire);
      start = startSample_.load(std::memory_order_acquire);
      len = lastLength_.load(std::memory_order_acquire);
      lead = leadSamples_.load(std::memory_order_acquire);
      placed = placed_.load(std::memory_order_acquire);
      if (seq_.load(std::memory_order_acquire) == before) break;
    }
    if (at == kNone || !placed || nowNs - at > kSilentNs) return std::nullopt;
    const std::int64_t reach = len == 0 ? 0 : std::max(nsOfSamples(len), kReachNs);
    std::int64_t since = std::clamp<std::int64_t>(nowNs - at, 0, reach);
    return nsOfSamples(start + lead) + since;
  }
  // The lead (ns) for buffers of `samples`: one buffer and the margin.
  std::int64_t leadNs(std::int64_t samples) const { return nsOfSamples(samples) + kMarginNs; }
  // Tones that reached the device after their start had been played.
  std::uint64_t late() const { return late_.load(std::memory_order_relaxed); }
  // Times the device's place jumped once it had begun: the game fell behind, or the device itself
  // went silent for kSilentNs. What it played around a jump is not the time line sample for sample.
  std::uint64_t jumps() const { return jumps_.load(std::memory_order_relaxed); }

  // Device side: fills out with the next samples of the time line, at real time nowNs.
  void fill(std::span<std::int16_t> out, std::int64_t nowNs) {
    const auto n = static_cast<std::int64_t>(out.size());
    const std::int64_t lead = n + samplesOfNs(kMarginNs);
    // A device silent for kSilentNs (a context the browser holds back until a gesture, a hidden
    // tab, a lost device) has been left behind by the game, which real time paced meanwhile: it
    // goes on from where real time has taken the game, not from where it stopped, which the game
    // would otherwise wait for as long as the silence lasted. Paused, the place waits for the
    // first call that plays.
    const std::int64_t last = calledAt_.load(std::memory_order_relaxed);
    if (!started_ || nowNs - last > kSilentNs) {
      if (started_) jumps_.fetch_add(1, std::memory_order_relaxed);
      rebase_ = true;
    }
    started_ = true;
    const bool paused = paused_.load();  // one answer for the whole call
    // Tones that came while the device was silent are not counted late.
    const bool placing = rebase_;
    if (rebase_ && !paused) {
      position_ = samplesOfNs(nowNs - origin_.load()) - lead;
      rebase_ = false;
      resyncNs_.store(kNone);
    }
    if (std::int64_t r = resyncNs_.exchange(kNone); r != kNone) {
      jumps_.fetch_add(1, std::memory_order_relaxed);
      position_ = samplesOfNs(r) - lead;
    }
    while (auto tone = ring_.pop()) {
      // A new tone whose start has been played already is heard without it (a stop, which
      // comes again with the start of its tone, is no new tone).
      if (tone->start != lastStart_ && tone->frequency > 0 && !placing &&
          firstSampleAt(tone->start, rate_) < position_) {
        late_.fetch_add(1, std::memory_order_relaxed);
      }
      lastStart_ = tone->start;
      renderer_.add(*tone);
    }
    const std::int64_t taken = position_;
    if (paused) {
      std::fill(out.begin(), out.end(), std::int16_t{0});
    } else {
      std::size_t before = 0;
      if (position_ < 0) {
        before = static_cast<std::size_t>(std::min<std::int64_t>(n, -position_));
        std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(before), std::int16_t{0});
      }
      if (before < out.size()) {
        renderer_.render(position_ + static_cast<std::int64_t>(before), out.subspan(before));
      }
      const int volume = volume_.load(std::memory_order_relaxed);
      if (volume != 100) {
        for (auto& s : out) s = static_cast<std::int16_t>(s * volume / 100);
      }
      position_ += n;
      renderer_.forgetBefore(position_);
    }
    seq_.fetch_add(1, std::memory_order_acq_rel);
    calledAt_.store(nowNs, std::memory_order_release);
    startSample_.store(taken, std::memory_order_release);
    lastLength_.store(paused ? 0 : n, std::memory_order_release);
    placed_.store(!rebase_, std::memory_order_release);
    leadSamples_.store(lead, std::memory_order_release);
    seq_.fetch_add(1, std::memory_order_acq_rel);
  }
  // The first sample of the time line the next call will play.
  std::int64_t position() const { return position_; }

 private:
  static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

  std::int64_t nsOfSamples(std::int64_t samples) const {
    return samples / rate_ * pacing::kNsPerSecond + samples % rate_ * pacing::kNsPerSecond / rate_;
  }
  std::int64_t samplesOfNs(std::int64_t ns) const { return pacing::samplesFromNs(ns, rate_); }

  int rate_;
  ToneRing<1024> ring_;
  std::atomic<std::int64_t> origin_{0};
  std::atomic<int> volume_{100};
  std::atomic<bool> paused_{false};
  std::atomic<std::int64_t> resyncNs_{kNone};
  std::atomic<std::uint64_t> seq_{0};
  std::atomic<std::int64_t> calledAt_{kNone};
  std::atomic<std::int64_t> startSample_{0};
  std::atomic<std::int64_t> lastLength_{0};
  std::atomic<std::int64_t> leadSamples_{0};
  std::atomic<bool> placed_{false};
  std::atomic<std::uint64_t> late_{0};
  std::atomic<std::uint64_t> jumps_{0};

  // The callback's own.
  ToneRenderer renderer_;
  std::int64_t position_ = 0;
  bool started_ = false;
  bool rebase_ = false;  // the next call that plays takes its place from the origin
  Cycles lastStart_ = -1;
};

}  // namespace skyward
