// WAV files of the speaker's tones, written through libsndfile a chunk at a time as the run goes
// (to a pipe, by hand: a header with open sizes, then the samples).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string_view>

#include "io/shown_text.h"
#include "io/wav.h"

namespace skyward {

namespace {

constexpr std::int64_t kChunk = 65536;  // samples rendered and written at a time

void putLe(std::vector<unsigned char>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Writes all of it; false, errno set, when the system refuses.
bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<unsigned char> streamedWavHeader(int sampleRate) {
  std::vector<unsigned char> h;
  h.reserve(44);
  auto tag = [&](std::string_view t) {
    for (char c : t) h.push_back(static_cast<unsigned char>(c));
  };
  const auto rate = static_cast<std::uint32_t>(sampleRate);
  tag("RIFF");
  putLe(h, 0xFFFFFFFFu, 4);  // sizes not known while the samples stream: the largest
  tag("WAVE");
  tag("fmt ");
  putLe(h, 16, 4);
  putLe(h, 1, 2);  // PCM
  putLe(h, 1, 2);  // mono
  putLe(h, rate, 4);
  putLe(h, rate * 2, 4);  // bytes a second
  putLe(h, 2, 2);         // bytes a frame
  putLe(h, 16, 2);        // bits a sample
  tag("data");
  putLe(h, 0xFFFFFFFFu, 4);
  return h;
}

WavWriter::WavWriter(const std::string& path, Cycles longest, int sampleRate,
                     const std::string& name)
    : path_(path),
      name_(shownText(name.empty() ? path : name)),
      rate_(sampleRate),
      renderer_(sampleRate),
      file_(nullptr, sf_close) {
  chunk_.resize(static_cast<std::size_t>(kChunk));
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    // A pipe cannot seek back to fill in the sizes: they are left open, as readers of pipes
    // take them.
    pipe_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const auto header = streamedWavHeader(sampleRate);
    if (pipe_ < 0 || !writeAll(pipe_, header.data(), header.size())) {
      const int e = errno;
      if (pipe_ >= 0) ::close(pipe_);
      pipe_ = -1;
      throw std::runtime_error(name_ + ": cannot write the sound: " + std::strerror(e));
    }
    return;
  }
  const bool large = longest == kNever || firstSampleAt(longest, sampleRate) > kMaxWavSamples;
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = (large ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
  file_.reset(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file_) {
    // The library's reason; where it met the system's (a full disk as it writes the header), in
    // the system's own words, as every other failed write gives it.
    std::string why = sf_strerror(nullptr);
    constexpr std::string_view kSystem = "System error : ";
    if (why.starts_with(kSystem)) {
      why.erase(0, kSystem.size());
      if (why.ends_with('.')) why.pop_back();
    }
    throw std::runtime_error(name_ + ": cannot write the sound: " + why);
  }
  if (large) sf_command(file_.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

WavWriter::~WavWriter() {
  if (pipe_ >= 0) ::close(pipe_);
}

void WavWriter::setName(const std::string& name) {
  name_ = shownText(name);
}

void WavWriter::attach(Speaker& speaker, Clock& clock) {
  speaker.addListener([this](const Tone& t) { add(t); });
  clock.addListener([this](Cycles, Cycles now) { reach(now); });
}

void WavWriter::add(const Tone& tone) {
  if (open() && error_.empty()) renderer_.add(tone);
}

void WavWriter::reach(Cycles now) {
  if (now < nextReach_ || !open() || !error_.empty()) return;
  const std::int64_t settled = renderer_.settledBefore(now);
  // A write that fails ends the run there and then, not at its end.
  if (settled - written_ >= kChunk &&
      !writeUpTo(written_ + (settled - written_) / kChunk * kChunk)) {
    throw std::runtime_error(error_);
  }
  // No whole chunk can settle before the time of its last sample; the test above decides exactly.
  const std::int64_t next = written_ + kChunk;
  nextReach_ = next / rate_ * kTimerHz + next % rate_ * kTimerHz / rate_;
}

bool WavWriter::writeUpTo(std::int64_t to) {
  while (written_ < to) {
    auto n = static_cast<std::size_t>(std::min(to - written_, kChunk));
    std::span<std::int16_t> part(chunk_.data(), n);
    renderer_.render(written_, part);
    if (pipe_ >= 0) {
      bytes_.clear();
      for (std::int16_t v : part) putLe(bytes_, static_cast<std::uint16_t>(v), 2);
      if (!writeAll(pipe_, bytes_.data(), bytes_.size())) {
        error_ = name_ + ": cannot write the sound: " + std::strerror(errno);
        return false;
      }
    } else {
      errno = 0;
      if (sf_write_short(file_.get(), part.data(), static_cast<sf_count_t>(n)) !=
          static_cast<sf_count_t>(n)) {
        // The system's reason when it refused the write, else the library's.
        const int e = errno;
        error_ = name_ + ": cannot write the sound: " +
                 (e != 0 ? std::string(std::strerror(e)) : std::string(sf_strerror(file_.get())));
        return false;
      }
    }
    written_ += static_cast<std::int64_t>(n);
    renderer_.forgetBefore(written_);
  }
  return true;
}

void WavWriter::finish(Cycles end) {
  if (!open()) throw std::runtime_error(name_ + ": already closed");
  // Samples whose time lies before end.
  if (error_.empty()) writeUpTo(end <= 0 ? 0 : firstSampleAt(end, rate_));
  if (pipe_ >= 0) {
    if (::close(pipe_) != 0 && error_.empty()) {
      error_ = name_ + ": cannot write the sound: " + std::strerror(errno);
    }
    pipe_ = -1;
  } else if (sf_close(file_.release()) != 0 && error_.empty()) {
    error_ = name_ + ": could not be closed";
  }
  if (!error_.empty()) throw std::runtime_error(error_);
}

void writeWav(const std::string& path, const std::vector<Tone>& schedule, Cycles end,
              int sampleRate) {
  WavWriter wav(path, end, sampleRate);
  for (const auto& tone : schedule) wav.add(tone);
  wav.finish(end);
}

}  // namespace skyward
