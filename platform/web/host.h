// The web page's host: the screen drawn into the page's canvas, keys from the page, sound through
// the page's audio, the browser's time of day, and virtual time kept in step with real time by
// sleeping, so that the tab is idle while the program waits. For the page's tests it can instead
// hold virtual time still at a mark set from outside, and keeps what it was given to sound.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/live/key_map.h"
#include "platform/live/pacing.h"
#include "platform/platform.h"
#include "platform/recording.h"

namespace skyward {

class WebHost : public Host {
 public:
  static constexpr int kMaxAudioFrames = 16384;  // the most samples one audio call asks for

  // test: virtual time runs only up to the mark (see runTo), never paced by real time.
  WebHost(TimeOfDay start, bool test);

  void attach(Platform& p);

  void idle(Clock& clock) override;
  TimeOfDay timeOfDay(Cycles now) const override { return pacing::timeOfDayAt(start_, now); }

  // From the page, while the program sleeps. A key reaches the queue at the next virtual
  // millisecond (and, while the program waits, no earlier than real time).
  void type(Key key);
  // The page's audio has started at this sample rate (again after a pause).
  void startAudio(int sampleRate);
  // The next `frames` samples to play, as floats from -1 to 1 (silence before startAudio).
  std::span<const float> audio(int frames);

  // Tests: virtual time runs to ms (the first advance at or past it holds there, its picture
  // shown), and the virtual time now.
  void runTo(std::int64_t ms);
  std::int64_t nowMs() const;
  bool held() const { return held_; }
  // Tests: the keys typed so far as an input script, and every tone given to the audio renderer,
  // as "start end frequency" lines in cycles and Hz.
  std::string script() const { return script_; }
  std::string tones() const;
  // Tests: samples [0, count) of those tones, as the audio renderer makes them at its own rate.
  std::vector<std::int16_t> samples(std::int64_t count) const;

 private:
  void onAdvance(Cycles after);
  void tone(const Tone& t);
  // Shows the screen when it changed since it was last shown (or the blink turned).
  void present(std::int64_t realNow, bool force = false);
  bool blinkPhase(std::int64_t realNow) const;
  std::int64_t elapsedMs(std::int64_t realNow) const;

  TimeOfDay start_;
  bool test_;
  Platform* platform_ = nullptr;
  pacing::Pacer pacer_;
  std::int64_t lastYieldNs_ = 0;
  std::int64_t lastKeyMs_ = 0;

  // The picture: RGBA for the canvas, and what it showed.
  std::vector<std::uint8_t> rgba_;
  std::uint64_t shownOutputs_ = ~0ull;
  bool shownBlink_ = true;

  // Sound: the renderer exists once the page's audio has started.
  std::optional<ToneRenderer> renderer_;
  int sampleRate_ = kSampleRate;
  std::int64_t position_ = 0;  // the next sample to play
  bool audioSynced_ = false;
  std::vector<std::int16_t> pcm_;
  std::vector<float> out_;

  // Tests.
  Cycles mark_ = 0;
  bool held_ = false;
  std::string script_;  // as the window's recorder writes it, without a stream (the page's size)
  std::vector<Tone> toneLog_;
};

}  // namespace skyward
