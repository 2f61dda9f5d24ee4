// WAV files of the speaker's tones, written through libsndfile a chunk at a time as the run goes.
#include <algorithm>
#include <span>
#include <stdexcept>

#include "platform/wav.h"

namespace skyward {

namespace {

constexpr std::int64_t kChunk = 65536;  // samples rendered and written at a time

}  // namespace

WavWriter::WavWriter(const std::string& path, Cycles longest, int sampleRate)
    : path_(path), rate_(sampleRate), renderer_(sampleRate), file_(nullptr, sf_close) {
  // An open-ended run, or one with too many samples for a plain WAV header, gets RF64, which has
  // 64-bit sizes. The downgrade set below turns it back into plain WAV on closing if it stayed
  // small enough.
  const bool large = longest == kNever || firstSampleAt(longest, sampleRate) > kMaxWavSamples;
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = (large ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
  file_.reset(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file_) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
  if (large) sf_command(file_.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  chunk_.resize(static_cast<std::size_t>(kChunk));
}

WavWriter::~WavWriter() = default;

// Both listeners capture this, so the writer must stay in place for as long as the speaker or
// clock can call them.
void WavWriter::attach(Speaker& speaker, Clock& clock) {
  speaker.addListener([this](const Tone& t) { add(t); });
  clock.addListener([this](Cycles, Cycles now) { reach(now); });
}

void WavWriter::add(const Tone& tone) {
  if (file_ && error_.empty()) renderer_.add(tone);
}

void WavWriter::reach(Cycles now) {
  if (now < nextReach_ || !file_ || !error_.empty()) return;
  const std::int64_t settled = renderer_.settledBefore(now);
  // Only whole chunks go out here: with 150000 samples settled and unwritten, 131072 are written
  // and 18928 wait.
  if (settled - written_ >= kChunk) writeUpTo(written_ + (settled - written_) / kChunk * kChunk);
  // No whole chunk can settle before the time of its last sample; the test above decides exactly.
  const std::int64_t next = written_ + kChunk;
  // Whole seconds and remainder are scaled apart to keep the products small; at 44100 Hz, 65536
  // samples are 1 second and 21436 samples.
  nextReach_ = next / rate_ * kTimerHz + next % rate_ * kTimerHz / rate_;
}

bool WavWriter::writeUpTo(std::int64_t to) {
  while (written_ < to) {
    auto n = static_cast<std::size_t>(std::min(to - written_, kChunk));
    std::span<std::int16_t> part(chunk_.data(), n);
    renderer_.render(written_, part);
    if (sf_write_short(file_.get(), part.data(), static_cast<sf_count_t>(n)) !=
        static_cast<sf_count_t>(n)) {
      // The error is kept rather than thrown, as this may run inside a clock listener; add and
      // reach then do nothing, and finish throws it.
      error_ = path_ + ": " + sf_strerror(file_.get());
      return false;
    }
    written_ += static_cast<std::int64_t>(n);
    renderer_.forgetBefore(written_);
  }
  return true;
}

void WavWriter::finish(Cycles end) {
  if (!file_) throw std::runtime_error(path_ + ": already closed");
  // Samples whose time lies before end.
  if (error_.empty()) writeUpTo(end <= 0 ? 0 : firstSampleAt(end, rate_));
  // Releasing first prevents a second close by the destructor and leaves file_ null, which marks
  // the writer as finished.
  if (sf_close(file_.release()) != 0 && error_.empty()) error_ = path_ + ": could not be closed";
  if (!error_.empty()) throw std::runtime_error(error_);
}

void writeWav(const std::string& path, const std::vector<Tone>& schedule, Cycles end,
              int sampleRate) {
  WavWriter wav(path, end, sampleRate);
  for (const auto& tone : schedule) wav.add(tone);
  wav.finish(end);
}

}  // namespace skyward
