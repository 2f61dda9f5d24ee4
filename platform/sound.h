// The speaker: tones on the virtual time line, the foreground and background queue, and the music
// command language.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/text_refs.h"
#include "platform/types.h"

namespace skyward {

// One tone (or a silence, frequency 0) as it sounds on the virtual time line, in clock cycles.
struct Tone {
  Cycles start = 0;
  Cycles end = 0;
  int frequency = 0;  // Hz; 0 is silence
  bool operator==(const Tone&) const = default;
};

// Receives each tone once its start and end are known; an end moved earlier (a stop) is reported
// again with the same start. The WAV writer and the window's audio thread listen here.
using ToneListener = std::function<void(const Tone&)>;

struct MusicSettings {
  bool background = false;
  int tempo = 120, length = 4, octave = 4;
  enum class Articulation { Normal, Staccato, Legato } articulation = Articulation::Normal;
};

class Speaker {
 public:
  Speaker(Clock& clock, const TextRefs& refs);

  // sound(f, d): f in Hz (37..32767), d in clock ticks (0 <= d < 65536); 0 stops and empties.
  void sound(int frequency, Real ticks);
  void playMusic(const Text& commands);
  // A short beep (code 7, the line input's overflow).
  void beep();
  // Program end: the sounding tone stops, the queue is emptied.
  void stop();

  const MusicSettings& settings() const { return settings_; }
  // Every tone and silence queued so far, in order (stops shorten the last ones).
  const std::vector<Tone>& schedule() const { return schedule_; }
  void addListener(ToneListener l) { listeners_.push_back(std::move(l)); }

 private:
  Clock& clock_;
  const TextRefs& refs_;  // "X" references in music texts
  MusicSettings settings_;
  std::vector<Tone> schedule_;
  std::vector<ToneListener> listeners_;
};

}  // namespace skyward
