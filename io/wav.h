// The sound of a run as a WAV file, written while the run goes on.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/sound.h"

namespace skyward {

// Samples a mono 16-bit WAV file can hold: its sizes are 32-bit counts of bytes.
inline constexpr std::int64_t kMaxWavSamples = (0xFFFFFFFFLL - 44) / 2;

// Writes the tones a speaker sounds to a mono 16-bit PCM WAV file as virtual time passes, holding
// only the tones whose samples are not all written yet. A run that may outgrow the WAV format (one
// whose longest possible end lies beyond kMaxWavSamples, or that has no end set) is written as
// RF64, which has 64-bit sizes; such a file is turned back into a plain WAV when it closes small.
// It writes to exactly the path it is given. A pipe is sent a plain WAV whose sizes are left open
// (the largest), as readers of pipes expect, then the samples as they come.
//
// A file is written by a thread of its own, a block of pages at a time, while the run goes on;
// pages of silence are left unwritten, holes where the file system has them, which read back as
// the zeros they stand for.
class WavWriter {
 public:
  // Makes or empties the file. Throws std::runtime_error "NAME: cannot write the sound: reason"
  // when it cannot be opened or its header written; NAME is `name`, or the path when none.
  explicit WavWriter(const std::string& path, Cycles longest = kNever, int sampleRate = kSampleRate,
                     const std::string& name = {});
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // The name messages give the file (the path by default).
  void setName(const std::string& name);

  // Listens to the speaker's tones and follows the clock: the usual way to feed it.
  void attach(Speaker& speaker, Clock& clock);

  // A tone as the speaker reports it (a stop reports the sounding tone again, shortened).
  void add(const Tone& tone);
  // Virtual time has reached now: writes what no later tone can change, a chunk at a time.
  // Throws std::runtime_error naming the file and the reason when a write fails.
  void reach(Cycles now);
  // Writes every sample before end (virtual time 0 is sample 0) and closes the file. Throws
  // std::runtime_error naming the file when any write failed, now or earlier.
  void finish(Cycles end);

  // Tones held (for the benchmarks and tests).
  std::size_t tonesHeld() const { return renderer_.size(); }

 private:
  // Renders and writes samples up to `to` (exclusive); false, with error_ set, when a write fails.
  bool writeUpTo(std::int64_t to);
  // Renders samples from `first` on into part, in the file's byte order.
  void renderInto(std::int64_t first, std::span<std::int16_t> part);
  // Renders the samples from written_ on into part, the room of the file's block being filled,
  // leaving the pages where no tone sounds unrendered and unmarked.
  void renderSounding(std::span<std::int16_t> part);
  bool open() const { return file_ != nullptr || pipe_ >= 0; }
  // The file's header for `samples` samples.
  std::vector<unsigned char> header(std::int64_t samples) const;
  // Writes the header for what was written, sizes the file and closes it: the reason it failed,
  // or empty.
  std::string close();

  class File;
  std::string path_, name_;
  int rate_;
  bool large_ = false;  // RF64, shrunk back to a plain WAV when it closes small
  ToneRenderer renderer_;
  std::unique_ptr<File> file_;
  std::vector<std::int16_t> chunk_;
  std::int64_t written_ = 0;          // samples written so far
  Cycles nextReach_ = 0;              // reach() has nothing to write before this time
  std::string error_;                 // the first write that failed
  int pipe_ = -1;                     // a pipe written by hand, else -1
  std::vector<unsigned char> bytes_;  // a chunk as the pipe is sent it
  std::vector<std::pair<std::int64_t, std::int64_t>> sounds_;  // stretches of a part that sound
};

// The header sent before the samples when the file is a pipe.
std::vector<unsigned char> streamedWavHeader(int sampleRate = kSampleRate);

// Everything in the schedule, from virtual time 0 to end, as a mono 16-bit PCM WAV file.
// Throws std::runtime_error naming the file when it cannot be written.
void writeWav(const std::string& path, const std::vector<Tone>& schedule, Cycles end,
              int sampleRate = kSampleRate);

}  // namespace skyward
