// The speaker: tones queued on the virtual time line, paced by the foreground wait, and the music
// command language that turns texts into notes.
#include "platform/sound.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/command_reader.h"
#include "platform/costs.h"
#include "platform/error.h"
#include "platform/ranges.h"

namespace skyward {

namespace {

constexpr int kMaxCount = 65535;  // 32nds of a tick: an unsigned 16-bit count

// Top octave (6) frequencies of C, C#, D, ... B; lower octaves halve them.
constexpr std::array<int, 12> kTopOctave = {4186, 4435, 4699, 4978, 5274, 5588,
                                            5920, 6272, 6645, 7040, 7459, 7902};

// Semitone 1..12 (C = 1) in an octave 0..6, rounded with halves up.
int noteFrequency(int octave, int semitone) {
  int shift = 6 - octave;
  int top = kTopOctave[static_cast<std::size_t>(semitone - 1)];
  return shift == 0 ? top : (top + (1 << (shift - 1))) >> shift;
}

// D of a note of length 1..64 at a tempo, with its dots.
int noteCount(int tempo, int length, int dots) {
  // The reader holds tempo to 32..255 and length to 1..64.
  // NOLINTNEXTLINE(clang-analyzer-core.DivideZero): neither is ever 0, as said above.
  long d = 139776L / (static_cast<long>(tempo) * length);
  for (int i = 0; i < dots; ++i) d = std::min<long>(d * 3 / 2, kMaxCount);
  return static_cast<int>(d);
}

}  // namespace

// Reads one music text from left to right: blanks and ';' pass between commands, blanks within
// one.
class Speaker::MusicReader {
 public:
  explicit MusicReader(const Text& text) : in_(text) {}

  // Takes the next command letter (upper case); false at the end.
  bool nextCommand(char& c) {
    in_.skip(" ;");
    if (in_.atEnd()) return false;
    c = in_.takeUpper();
    return true;
  }

  // The next character inside a command (upper case, blanks skipped), without taking it.
  char peek() { return in_.peek(" "); }
  void take() { in_.take(); }

  // A number that may follow; -1 when no digit follows. Large values saturate (out of any range).
  long optionalNumber() {
    if (!CommandReader::isDigit(peek())) return -1;
    long value = 0;
    while (in_.atDigit()) value = std::min<long>(value * 10 + in_.takeDigit(), 1000000);
    return value;
  }
  int number(const ranges::Range& range) {
    return static_cast<int>(requireIn(range, optionalNumber()));
  }
  int dots() {
    int n = 0;
    while (peek() == '.') {
      take();
      ++n;
    }
    return n;
  }

  const Text& reference(const TextRefs& refs) { return in_.reference(refs); }

 private:
  CommandReader in_;
};

Speaker::Speaker(Clock& clock, const TextRefs& refs) : clock_(clock), refs_(refs) {}

void Speaker::notify(const Tone& tone) {
  for (auto& l : listeners_) l(tone);
}

void Speaker::catchUp() {
  Cycles now = clock_.now();
  while (started_ < queue_.size() && queue_[started_].start <= now) ++started_;
  while (!queue_.empty() && queue_.front().end <= now) {
    queue_.pop_front();  // an ended tone has started, so started_ > 0
    --started_;
  }
}

void Speaker::queueTone(int frequency, int count, bool foreground) {
  if (foreground) {
    clock_.advanceTo(lastEnd_);
    catchUp();
  } else {
    catchUp();
    // The places taken: the tones waiting, and the one sounding (every started tone kept is still
    // sounding).
    while (queue_.size() >= kQueueSize) {
      clock_.advanceTo(queue_[started_].start);
      catchUp();
    }
  }
  Cycles start = std::max(clock_.now(), lastEnd_);
  lastEnd_ = start + count * kCyclesPer32nd;
  queue_.push_back(Tone{start, lastEnd_, frequency});
  notify(queue_.back());
  clock_.markOutput();
}

void Speaker::stopTones() {
  catchUp();
  queue_.resize(started_);
  // Tones are queued back to back, so when any was waiting one is sounding; when none is left the
  // last one queued has ended and lastEnd_ stays where it is.
  if (queue_.empty()) return;
  Tone& sounding = queue_.back();
  sounding.end = clock_.now();
  lastEnd_ = sounding.end;
  notify(sounding);  // a listener drops what came after it, as the queue did
  if (sounding.end <= sounding.start) queue_.pop_back();
  started_ = queue_.size();
}

void Speaker::sound(int frequency, Real ticks) {
  requireIn(ranges::kSoundHz, frequency);
  if (!(ticks >= 0 && ticks < 65536)) illegalFunctionCall();  // also refuses NaN
  long count = std::min<long>(roundHalfAway(static_cast<double>(ticks) * 32), kMaxCount);
  if (count == 0) {
    stopTones();
  } else {
    queueTone(frequency, static_cast<int>(count), !settings_.background);
  }
  clock_.charge(costs::cost(costs::kSoundUs));
  clock_.markOutput();
}

void Speaker::beep() {
  queueTone(kBeepHz, kBeep32nds, true);
  clock_.charge(costs::cost(costs::kSoundUs));
}

void Speaker::stop() {
  stopTones();
}

void Speaker::playMusic(const Text& commands) {
  runMusic(commands, 0);
  clock_.charge(costs::cost(costs::kMusicUs));
}

void Speaker::runMusic(const Text& commands, int depth) {
  if (depth >= kMaxMusicDepth) throw StopError(kOutOfMemory);
  MusicReader in(commands);
  auto& s = settings_;
  char c = 0;
  while (in.nextCommand(c)) {
    switch (c) {
      case 'A':
      case 'B':
      case 'C':
      case 'D':
      case 'E':
      case 'F':
      case 'G':
        letterNote(c, in);
        break;
      case 'N':
        numberedNote(in);
        break;
      case 'P': {
        int length = in.number(ranges::kNoteLength);
        queueTone(0, noteCount(s.tempo, length, in.dots()), !s.background);
        break;
      }
      case 'O':
        s.octave = in.number(ranges::kOctave);
        break;
      case 'L':
        s.length = in.number(ranges::kNoteLength);
        break;
      case 'T':
        s.tempo = in.number(ranges::kTempo);
        break;
      case '<':
        if (s.octave == 0) illegalFunctionCall();
        --s.octave;
        break;
      case '>':
        if (s.octave == 6) illegalFunctionCall();
        ++s.octave;
        break;
      case 'M':
        musicMode(in);
        break;
      case 'X':
        runMusic(in.reference(refs_), depth + 1);
        break;
      default:
        illegalFunctionCall();
    }
    clock_.charge(costs::cost(costs::kMusicCommandUs));
  }
}

// A note of count D with the articulation in force.
// QUIRK: tone and silence may come to one 32nd less than D (291 gives 254 and 36).
void Speaker::playNote(int frequency, int d) {
  int tone = d, rest = 0;
  switch (settings_.articulation) {
    case MusicSettings::Articulation::Normal:
      tone = std::max(1, d * 7 / 8), rest = d / 8;
      break;
    case MusicSettings::Articulation::Staccato:
      tone = std::max(1, d * 3 / 4), rest = d / 4;
      break;
    case MusicSettings::Articulation::Legato:
      break;
  }
  queueTone(frequency, tone, !settings_.background);
  if (rest > 0) queueTone(0, rest, !settings_.background);
}

// A to G: the letter, a sharp or flat, a length and dots.
void Speaker::letterNote(char letter, MusicReader& in) {
  static constexpr std::array<int, 7> kSemitone = {10, 12, 1, 3, 5, 6, 8};  // A..G
  int semitone = kSemitone[static_cast<std::size_t>(letter - 'A')];
  char sign = in.peek();
  if (sign == '#' || sign == '+' || sign == '-') {
    in.take();
    bool sharp = sign != '-';
    if ((sharp && (letter == 'B' || letter == 'E')) || (!sharp && (letter == 'C' || letter == 'F')))
      illegalFunctionCall();
    semitone += sharp ? 1 : -1;
  }
  long length = in.optionalNumber();
  if (length == -1) length = settings_.length;
  requireIn(ranges::kNoteLength, length);
  int d = noteCount(settings_.tempo, static_cast<int>(length), in.dots());
  playNote(noteFrequency(settings_.octave, semitone), d);
}

// N n: note n of the 84 (0 a rest), at the length in force, with dots.
void Speaker::numberedNote(MusicReader& in) {
  int n = in.number(ranges::kNoteNumber);
  int d = noteCount(settings_.tempo, settings_.length, in.dots());
  if (n == 0) {
    queueTone(0, d, !settings_.background);
  } else {
    playNote(noteFrequency((n - 1) / 12, (n - 1) % 12 + 1), d);
  }
}

// MF, MB: in the foreground or the background; MN, ML, MS: the articulation.
void Speaker::musicMode(MusicReader& in) {
  char m = in.peek();
  in.take();
  switch (m) {
    case 'F':
      settings_.background = false;
      break;
    case 'B':
      settings_.background = true;
      break;
    case 'N':
      settings_.articulation = MusicSettings::Articulation::Normal;
      break;
    case 'L':
      settings_.articulation = MusicSettings::Articulation::Legato;
      break;
    case 'S':
      settings_.articulation = MusicSettings::Articulation::Staccato;
      break;
    default:
      illegalFunctionCall();
  }
}

ToneLog::ToneLog(Speaker& speaker) {
  speaker.addListener([this](const Tone& t) { add(t); });
}

void ToneLog::add(const Tone& tone) {
  // A new tone starts after every earlier one; a stop names one already kept, at most a queue's
  // length from the end.
  if (tones_.empty() || tone.start > tones_.back().start) {
    tones_.push_back(tone);
    return;
  }
  auto same = std::find_if(tones_.rbegin(), tones_.rend(),
                           [&](const Tone& t) { return t.start == tone.start; });
  if (same == tones_.rend()) return;
  auto it = std::prev(same.base());
  *it = tone;
  tones_.erase(tone.end <= tone.start ? it : std::next(it), tones_.end());
}

}  // namespace skyward
