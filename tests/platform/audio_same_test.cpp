// The tone renderer against the sample-by-sample renderer it replaced: the same samples for many
// random tone sequences, rates and pieces of output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "platform/audio.h"

namespace skyward {
namespace {

// The plain renderer: every sample's phase divided out of its index.
class PlainRenderer {
 public:
  explicit PlainRenderer(int rate) : rate_(rate), ramp_(std::max(2, rate / 1000)) {}

  // Keeps tones_ ordered by start. A later start is appended, a start already held replaces that
  // tone, and one in between is inserted at its place. Tones that end where they start are never
  // stored as new ones.
  void add(const Tone& tone) {
    if (tones_.empty() || tone.start > tones_.back().tone.start) {
      if (tone.end > tone.start) {
        tones_.push_back({tone, firstSampleAt(tone.start, rate_), firstSampleAt(tone.end, rate_)});
      }
      return;
    }
    auto same = std::find_if(tones_.rbegin(), tones_.rend(),
                             [&](const Span& s) { return s.tone.start == tone.start; });
    if (same != tones_.rend()) {
      // The base of a reverse iterator lies one past its element, so the step back gives the
      // forward iterator that erase needs.
      auto it = std::prev(same.base());
      bool shorter = tone.end < it->tone.end;
      it->tone = tone;
      it->last = firstSampleAt(tone.end, rate_);
      // A shortened tone is a stop, which also drops what was queued behind it; a tone reported
      // again with the same or a later end leaves the followers alone.
      if (shorter) tones_.erase(std::next(it), tones_.end());
      // A stop at the tone's start, or before its first sample, leaves no samples, so the entry
      // goes.
      if (it->last <= it->first) tones_.erase(it);
      return;
    }
    if (tone.end <= tone.start) return;
    Span span{tone, firstSampleAt(tone.start, rate_), firstSampleAt(tone.end, rate_)};
    auto at = std::upper_bound(tones_.begin(), tones_.end(), tone.start,
                               [](Cycles start, const Span& s) { return start < s.tone.start; });
    tones_.insert(at, span);
  }

  void render(std::int64_t firstSample, std::span<std::int16_t> out) const {
    std::fill(out.begin(), out.end(), std::int16_t{0});
    const std::int64_t end = firstSample + std::ssize(out), half = ramp_ / 2;
    // A fade-out runs half a ramp past the last sample, so a tone that ended just before the
    // window may still reach into it; likewise a fade-in begins before the tone does.
    auto it = std::partition_point(tones_.begin(), tones_.end(),
                                   [&](const Span& s) { return s.last + half <= firstSample; });
    for (; it != tones_.end() && it->first - half < end; ++it) {
      // An edge fades unless a sounding neighbour meets it on the very same sample; a gap, an
      // overlap or a silent neighbour all count as a fade.
      bool fadeIn =
          it == tones_.begin() || !sounds(std::prev(it)->tone) || std::prev(it)->last != it->first;
      auto next = std::next(it);
      bool fadeOut = next == tones_.end() || !sounds(next->tone) || next->first != it->last;
      renderSpan(*it, fadeIn, fadeOut, firstSample, out);
    }
  }

 private:
  struct Span {
    Tone tone;
    std::int64_t first, last;
  };
  static bool sounds(const Tone& t) { return t.frequency > 0; }
  // Rounds down where plain division rounds towards zero. During a fade-in k is negative: at k =
  // -1 the quotient must be -1, a low half wave, not 0, which would be high.
  static std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && (a < 0));
  }
  void renderSpan(const Span& span, bool fadeIn, bool fadeOut, std::int64_t firstSample,
                  std::span<std::int16_t> out) const {
    if (!sounds(span.tone)) return;
    const std::int64_t half = ramp_ / 2;
    const std::int64_t begin = fadeIn ? span.first - half : span.first;
    const std::int64_t end = fadeOut ? span.last + half : span.last;
    std::int64_t from = std::max(begin, firstSample);
    std::int64_t to = std::min<std::int64_t>(end, firstSample + std::ssize(out));
    std::int64_t twiceF = 2 * static_cast<std::int64_t>(span.tone.frequency);
    for (std::int64_t i = from; i < to; ++i) {
      // Phase counts from the tone's first sample, not from the start of its fade, so the wave
      // turns high exactly there.
      std::int64_t k = i - span.first;
      std::int64_t level = ramp_;
      if (fadeIn) level = std::min(level, i - begin);
      // With a ramp of 8 the fade starts 4 samples early, so the first and last samples stand at
      // level 4, half of full. A very short tone takes the lower of both slopes and may never
      // reach full level.
      if (fadeOut) level = std::min(level, end - 1 - i);
      bool high = floorDiv(k * twiceF, rate_) % 2 == 0;
      std::int64_t value =
          (high ? ToneRenderer::kAmplitude : -ToneRenderer::kAmplitude) * level / ramp_;
      auto& sample = out[static_cast<std::size_t>(i - firstSample)];
      // Added to what is there, since overlapping tones share samples, and held to the 16-bit
      // range so that a loud sum doesn't wrap.
      sample = static_cast<std::int16_t>(std::clamp<std::int64_t>(sample + value, -32768, 32767));
    }
  }

  int rate_, ramp_;
  std::vector<Span> tones_;
};

// Tones as a game queues them: back to back or with gaps, silences among them, now and then a
// stop (a tone reported again, shortened), frequencies from the lowest to the highest; and, as no
// speaker queues them, tones that start before the one before has ended, so that their samples
// add up.
std::vector<Tone> randomTones(std::mt19937& rng) {
  std::vector<Tone> tones;
  Cycles at = static_cast<Cycles>(rng() % 5000);
  const int n = 1 + static_cast<int>(rng() % 60);
  for (int i = 0; i < n; ++i) {
    const auto kind = rng() % 10;
    const int hz = kind == 0   ? 0
                   : kind == 1 ? 20000 + static_cast<int>(rng() % 12768)
                   : kind == 2 ? 37 + static_cast<int>(rng() % 100)
                               : 37 + static_cast<int>(rng() % 8000);
    // A quarter of the lengths are at most 300 cycles, about two samples at 8000 Hz, so some tones
    // hold no sample at all.
    const Cycles length = rng() % 4 == 0 ? static_cast<Cycles>(1 + rng() % 300)
                                         : static_cast<Cycles>(1 + rng() % 20) * kCyclesPer32nd;
    tones.push_back({at, at + length, hz});
    // Lengths below 3 give a stop of zero length, which removes the tone.
    if (rng() % 12 == 0) tones.push_back({at, at + length / 3, hz});  // a stop
    if (rng() % 15 == 0) {
      at += 1 + static_cast<Cycles>(rng() % static_cast<unsigned long>(length));  // overlapping
    } else {
      // Steps by the full length even after a stop, which leaves a gap behind the shortened tone.
      at += length + (rng() % 3 == 0 ? static_cast<Cycles>(rng() % 9000) : 0);
    }
  }
  return tones;
}

TEST(ToneRendererSame, GivesThePlainRenderersSamples) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 3000; ++round) {
    const int rate = round % 4 == 0 ? 8000 : round % 4 == 1 ? 44100 : kSampleRate;
    ToneRenderer fast(rate);
    PlainRenderer plain(rate);
    std::vector<Tone> tones = randomTones(rng);
    for (const Tone& t : tones) {
      fast.add(t);
      plain.add(t);
    }
    const std::int64_t total = sampleAt(tones.back().end + 2 * kCyclesPer32nd, rate) + 100;
    // The whole line in pieces of random length, from a little before sample 0.
    std::vector<std::int16_t> a, b;
    for (std::int64_t from = -static_cast<std::int64_t>(rng() % 50); from < total;) {
      const auto n = static_cast<std::size_t>(1 + rng() % (rng() % 2 == 0 ? 64 : 5000));
      // The filler 7 shows up if a renderer leaves a sample unwritten.
      a.assign(n, 7);
      b.assign(n, 7);
      fast.render(from, a);
      plain.render(from, b);
      ASSERT_EQ(a, b) << "round " << round << ", samples from " << from << " at " << rate << " Hz";
      from += static_cast<std::int64_t>(n);
    }
  }
}

}  // namespace
}  // namespace skyward
