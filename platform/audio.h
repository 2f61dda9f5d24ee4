// Turns the speaker's tones into samples: one renderer for the WAV file and the window's audio.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/sound.h"

namespace skyward {

inline constexpr int kSampleRate = 48000;

// Sample index of a virtual time (sample 0 is virtual time 0).
inline std::int64_t sampleAt(Cycles t, int rate = kSampleRate) {
  // t * rate fits 64 bits for more than a day of virtual time at 48 kHz.
  return t / kTimerHz * rate + (t % kTimerHz) * rate / kTimerHz;
}

// The first sample whose time (i / rate s) is at or after t.
inline std::int64_t firstSampleAt(Cycles t, int rate = kSampleRate) {
  Cycles q = t / kTimerHz, rem = t % kTimerHz;
  if (rem < 0) --q, rem += kTimerHz;
  return q * rate + (rem * rate + kTimerHz - 1) / kTimerHz;
}

// Square waves of the tones' frequencies at about 0.3 of full scale, silence between. A tone that
// follows another goes on from it at once, as the speaker switches; where a tone starts from
// silence or ends in it, it fades in or out over a millisecond centred on its start or end, so it
// starts and stops without a click and is at half level exactly on its boundary: its length still
// reads off the samples. Tones are added in start order; a tone added again with the same start
// and an earlier end is shortened (a stop), and the tones queued after it, which the stop emptied
// from the queue, are dropped.
class ToneRenderer {
 public:
  static constexpr int kAmplitude = 9830;  // 0.3 of 32767
  explicit ToneRenderer(int sampleRate = kSampleRate);
  void add(const Tone& tone);
  // Fills out with samples firstSample, firstSample + 1, ... of the time line.
  void render(std::int64_t firstSample, std::span<std::int16_t> out);
  // The samples of [from, to) that may sound, as stretches [first, last) in order, none
  // touching the next: every sample outside them renders as 0.
  void soundsIn(std::int64_t from, std::int64_t to,
                std::vector<std::pair<std::int64_t, std::int64_t>>& out) const;
  // Tones that end before this sample are no longer needed.
  void forgetBefore(std::int64_t sample);
  // The samples before this one are final once virtual time has reached now: a tone queued from
  // now on, or a stop now, changes none of them.
  std::int64_t settledBefore(Cycles now) const { return firstSampleAt(now, rate_) - 2 * ramp_; }
  // Tones kept.
  std::size_t size() const { return tones_.size(); }

 private:
  struct Span {
    Tone tone;
    std::int64_t first, last;  // samples [first, last) of the tone
  };
  // fadeIn, fadeOut: the span borders silence at its start, at its end. Samples from `zeroFrom`
  // on are still 0: no span before this one reached them. Returns the end of the samples written.
  std::int64_t renderSpan(const Span& span, bool fadeIn, bool fadeOut, std::int64_t firstSample,
                          std::int64_t zeroFrom, std::span<std::int16_t> out) const;

  int rate_;
  int ramp_;  // samples of a fade in or out, centred on the tone's boundary
  std::vector<Span> tones_;
};

}  // namespace skyward
