// Tone rendering: the speaker's tones as square-wave samples.
#include "platform/audio.h"

#include <algorithm>
#include <array>
#include <cstring>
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

// Stores v in [at, last), sixteen samples a step.
void fillSamples(std::int16_t* at, std::int16_t* last, std::int16_t v) {
  std::array<std::int16_t, 16> block;
  block.fill(v);
  for (; last - at >= 16; at += 16) std::memcpy(at, block.data(), sizeof block);
  std::fill(at, last, v);
}

}  // namespace

// The wave's phase runs from sample to sample: half-periods passed since the tone's start
// (k * 2f / rate, rounded down) and the remainder. At full level the samples of one half-period are
// all the same, and are added as one stretch, or stored where nothing was added before.
std::int64_t ToneRenderer::renderSpan(const Span& span, bool fadeIn, bool fadeOut,
                                      std::int64_t firstSample, std::int64_t zeroFrom,
                                      std::span<std::int16_t> out) const {
  if (!sounds(span.tone)) return zeroFrom;
  const std::int64_t half = ramp_ / 2;
  const std::int64_t begin = fadeIn ? span.first - half : span.first;
  const std::int64_t end = fadeOut ? span.last + half : span.last;
  const std::int64_t from = std::max(begin, firstSample);
  const std::int64_t to = std::min<std::int64_t>(end, firstSample + std::ssize(out));
  if (from >= to) return zeroFrom;
  const std::int64_t twiceF = 2 * static_cast<std::int64_t>(span.tone.frequency);
  const std::int64_t rate = rate_, stepWhole = twiceF / rate, stepRest = twiceF % rate;
  // The phase of sample `from`; k counts from the tone's start, also before it (a fade in).
  std::int64_t halves = floorDiv((from - span.first) * twiceF, rate);
  std::int64_t rest = (from - span.first) * twiceF - halves * rate;
  // Full level from fullFrom on (half a ramp inside the start) to before fullTo.
  const std::int64_t fullFrom = fadeIn ? begin + ramp_ : from;
  const std::int64_t fullTo = fadeOut ? end - ramp_ : to;
  auto add = [](std::int16_t& sample, std::int64_t value) {
    sample = static_cast<std::int16_t>(std::clamp<std::int64_t>(sample + value, -32768, 32767));
  };
  for (std::int64_t i = from; i < to;) {
    const std::int64_t amplitude = halves % 2 == 0 ? kAmplitude : -kAmplitude;
    std::int64_t n = 1;
    if (i >= fullFrom && i < fullTo && stepWhole == 0) {
      // The samples left in this half-period, then the end of the full level or of the output.
      n = std::min({(rate - rest + stepRest - 1) / stepRest, fullTo - i, to - i});
      std::int16_t* at = out.data() + (i - firstSample);
      std::int16_t* last = at + n;
      std::int16_t* zero = at + std::clamp<std::int64_t>(zeroFrom - i, 0, n);
      for (; at != zero; ++at) add(*at, amplitude);
      fillSamples(zero, last, static_cast<std::int16_t>(amplitude));
    } else {
      // Level in ramp_ steps: half on the tone's first sample and on its last, below half outside
      // them, full half a ramp inside.
      std::int64_t level = ramp_;
      if (fadeIn) level = std::min(level, i - begin);
      if (fadeOut) level = std::min(level, end - 1 - i);
      add(out[static_cast<std::size_t>(i - firstSample)], amplitude * level / ramp_);
    }
    i += n;
    rest += n * stepRest;
    halves += n * stepWhole + rest / rate;
    rest %= rate;
  }
  return std::max(zeroFrom, to);
}

void ToneRenderer::render(std::int64_t firstSample, std::span<std::int16_t> out) {
  std::fill(out.begin(), out.end(), std::int16_t{0});
  const std::int64_t end = firstSample + std::ssize(out), half = ramp_ / 2;
  auto it = std::partition_point(tones_.begin(), tones_.end(),
                                 [&](const Span& s) { return s.last + half <= firstSample; });
  std::int64_t zeroFrom = firstSample;  // the samples from here on are still 0
  for (; it != tones_.end() && it->first - half < end; ++it) {
    // A tone borders silence where no sounding tone ends as it starts or starts as it ends.
    bool fadeIn =
        it == tones_.begin() || !sounds(std::prev(it)->tone) || std::prev(it)->last != it->first;
    auto next = std::next(it);
    bool fadeOut = next == tones_.end() || !sounds(next->tone) || next->first != it->last;
    zeroFrom = renderSpan(*it, fadeIn, fadeOut, firstSample, zeroFrom, out);
  }
}

void ToneRenderer::soundsIn(std::int64_t from, std::int64_t to,
                            std::vector<std::pair<std::int64_t, std::int64_t>>& out) const {
  out.clear();
  const std::int64_t half = ramp_ / 2;
  auto it = std::partition_point(tones_.begin(), tones_.end(),
                                 [&](const Span& s) { return s.last + half <= from; });
  for (; it != tones_.end() && it->first - half < to; ++it) {
    if (!sounds(it->tone)) continue;
    // A fade reaches half a ramp past either end (whether it fades or not).
    const std::int64_t first = std::max(from, it->first - half);
    const std::int64_t last = std::min(to, it->last + half);
    if (first >= last) continue;
    if (!out.empty() && first <= out.back().second) {
      out.back().second = std::max(out.back().second, last);
    } else {
      out.emplace_back(first, last);
    }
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
