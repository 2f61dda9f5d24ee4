// Tone rendering: the speaker's tones as square-wave samples.
#include "platform/audio.h"

#include <algorithm>
#include <stdexcept>

namespace skyward {

ToneRenderer::ToneRenderer(int sampleRate)
    : rate_(sampleRate), ramp_(std::max(2, sampleRate / 1000)) {
  if (sampleRate <= 0) throw std::invalid_argument("sample rate must be positive");
  tones_.reserve(1024);  // the window's audio callback should not have to allocate
}

void ToneRenderer::add(const Tone& tone) {
  // A new tone starts after every earlier one: it goes at the end. A stop names a tone already
  // kept, at most a queue's length from the end.
  if (tones_.empty() || tone.start > tones_.back().tone.start) {
    if (tone.end > tone.start) {
      tones_.push_back({tone, firstSampleAt(tone.start, rate_), firstSampleAt(tone.end, rate_)});
    }
    return;
  }
  auto same = std::find_if(tones_.rbegin(), tones_.rend(),
                           [&](const Span& s) { return s.tone.start == tone.start; });
  if (same != tones_.rend()) {
    auto it = std::prev(same.base());
    bool shorter = tone.end < it->tone.end;
    it->tone = tone;
    it->last = firstSampleAt(tone.end, rate_);
    if (shorter) tones_.erase(std::next(it), tones_.end());
    if (it->last <= it->first) tones_.erase(it);
    return;
  }
  if (tone.end <= tone.start) return;
  Span span{tone, firstSampleAt(tone.start, rate_), firstSampleAt(tone.end, rate_)};
  auto at = std::upper_bound(tones_.begin(), tones_.end(), tone.start,
                             [](Cycles start, const Span& s) { return start < s.tone.start; });
  tones_.insert(at, span);
}

namespace {

// Whole-number division rounding down, also for negative numerators.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && (a < 0));
}

bool sounds(const Tone& t) {
  return t.frequency > 0;
}

}  // namespace

void ToneRenderer::renderSpan(const Span& span, bool fadeIn, bool fadeOut, std::int64_t firstSample,
                              std::span<std::int16_t> out) const {
  if (!sounds(span.tone)) return;
  const std::int64_t half = ramp_ / 2;
  const std::int64_t begin = fadeIn ? span.first - half : span.first;
  const std::int64_t end = fadeOut ? span.last + half : span.last;
  std::int64_t from = std::max(begin, firstSample);
  std::int64_t to = std::min<std::int64_t>(end, firstSample + std::ssize(out));
  std::int64_t twiceF = 2 * static_cast<std::int64_t>(span.tone.frequency);
  for (std::int64_t i = from; i < to; ++i) {
    std::int64_t k = i - span.first;  // the wave's phase counts from the tone's start
    // Level in ramp_ steps: half on the tone's first sample and on its last, below half outside
    // them, full half a ramp inside.
    std::int64_t level = ramp_;
    if (fadeIn) level = std::min(level, i - begin);
    if (fadeOut) level = std::min(level, end - 1 - i);
    bool high = floorDiv(k * twiceF, rate_) % 2 == 0;
    std::int64_t value = (high ? kAmplitude : -kAmplitude) * level / ramp_;
    auto& sample = out[static_cast<std::size_t>(i - firstSample)];
    sample = static_cast<std::int16_t>(std::clamp<std::int64_t>(sample + value, -32768, 32767));
  }
}

void ToneRenderer::render(std::int64_t firstSample, std::span<std::int16_t> out) {
  std::fill(out.begin(), out.end(), std::int16_t{0});
  const std::int64_t end = firstSample + std::ssize(out), half = ramp_ / 2;
  auto it = std::partition_point(tones_.begin(), tones_.end(),
                                 [&](const Span& s) { return s.last + half <= firstSample; });
  for (; it != tones_.end() && it->first - half < end; ++it) {
    // A tone borders silence where no sounding tone ends as it starts or starts as it ends.
    bool fadeIn =
        it == tones_.begin() || !sounds(std::prev(it)->tone) || std::prev(it)->last != it->first;
    auto next = std::next(it);
    bool fadeOut = next == tones_.end() || !sounds(next->tone) || next->first != it->last;
    renderSpan(*it, fadeIn, fadeOut, firstSample, out);
  }
}

void ToneRenderer::forgetBefore(std::int64_t sample) {
  // A tone's fade may reach half a ramp past its end; and one tone before the first kept is kept
  // too, so that whether its successor fades in is still known.
  const std::int64_t half = ramp_ / 2;
  auto it = std::find_if(tones_.begin(), tones_.end(),
                         [&](const Span& s) { return s.last + half > sample; });
  if (it != tones_.begin() && it != tones_.end()) --it;
  tones_.erase(tones_.begin(), it);
}

}  // namespace skyward
