// The speaker: tones on the virtual time line, the foreground and background queue, and the music
// command language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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

// The tone queue: at most one tone sounds at a time and the others wait behind it, back to back.
// The tone sounding holds a place in the queue as the waiting ones do: foreground mode has the one
// place, so a call waits until everything queued has ended; background mode has kQueueSize, and a
// call waits only while all of them are taken, until the tone sounding ends.
//
// Music commands (upper or lower case; blanks and ';' between commands, and blanks inside one, are
// skipped):
//   A..G [#|+|-] [length 1..64] [.]...  a note; B#, C-, E# and F- do not exist
//   N n [.]...   note by number 0..84 (0 is a rest of one note length); n is octave (n-1) div 12,
//                semitone (n-1) mod 12 + 1
//   P n [.]...   a pause of length n (1..64)
//   O n, <, >    octave 0..6, one octave down, one up
//   L n          note length 1..64     T n  tempo 32..255
//   MF MB        foreground, background          MN ML MS  normal, legato, staccato
//   X ref        runs the text named by a reference (code 3, then the handle, low byte first)
// A note lasts D = 139776 div (tempo * length) 32nds of a tick; each dot then makes it
// D * 3 div 2 (rounded down at every dot, at most 65535). Normal articulation sounds D * 7 div 8
// (at least 1) and is silent for D div 8, staccato D * 3 div 4 and D div 4, legato all of D.
// Anything else, a missing number or a value out of range stops with "Illegal function call".
class Speaker {
 public:
  static constexpr std::size_t kQueueSize = 256;
  // Nesting of "X" references beyond this stops with "Out of memory".
  static constexpr int kMaxMusicDepth = 32;
  // The beep: 800 Hz for 146 32nds of a tick (a quarter second).
  static constexpr int kBeepHz = 800;
  static constexpr int kBeep32nds = 146;

  Speaker(Clock& clock, const TextRefs& refs);

  // sound(f, d): f in Hz (37..32767), d in clock ticks (0 <= d < 65536), rounded to the nearest
  // 32nd of a tick (at most 65535); a duration that comes to 0 stops the tone and empties the
  // queue.
  void sound(int frequency, Real ticks);
  void playMusic(const Text& commands);
  // A short beep (code 7, the line input's overflow). It waits like a foreground tone whatever
  // the mode: for everything queued to end; then it returns while the beep sounds.
  void beep();
  // Program end: the sounding tone stops, the queue is emptied.
  void stop();

  const MusicSettings& settings() const { return settings_; }
  // The tones and silences still to be heard, as the last operation left them: the one sounding,
  // if any, then the ones waiting behind it. Tones that have ended are not kept (a ToneLog keeps
  // them all).
  const std::deque<Tone>& queued() const { return queue_; }
  void addListener(ToneListener l) { listeners_.push_back(std::move(l)); }

 private:
  // Waits as the mode asks, then puts a tone (frequency 0: silence) of `count` 32nds in the queue.
  void queueTone(int frequency, int count, bool foreground);
  // The sounding tone ends now; tones not yet started are dropped.
  void stopTones();
  // Counts the tones that have started by now and lets go of the ones that have ended.
  void catchUp();
  void notify(const Tone& tone);
  // The music language, a command at a time (sound.cpp has its reader).
  class MusicReader;
  void runMusic(const Text& commands, int depth);
  void playNote(int frequency, int count);
  void letterNote(char letter, MusicReader& in);
  void numberedNote(MusicReader& in);
  void musicMode(MusicReader& in);

  Clock& clock_;
  const TextRefs& refs_;  // "X" references in music texts
  MusicSettings settings_;
  std::deque<Tone> queue_;
  std::vector<ToneListener> listeners_;
  std::size_t started_ = 0;  // queue_[0, started_) have started by now
  Cycles lastEnd_ = 0;       // the end of the last tone queued
};

// Every tone and silence a speaker queues, in order, with stops applied as the queue applies them
// (the tone sounding is shortened, the ones waiting behind it are dropped): the whole run's tones,
// for tests and tools. It listens from its construction on, and must outlive its speaker's use.
class ToneLog {
 public:
  explicit ToneLog(Speaker& speaker);
  ToneLog(const ToneLog&) = delete;
  ToneLog& operator=(const ToneLog&) = delete;

  const std::vector<Tone>& tones() const { return tones_; }

 private:
  void add(const Tone& tone);
  std::vector<Tone> tones_;
};

}  // namespace skyward
