// WAV files of everything the speaker sounded: the one place that knows the sound-file library.
#include <sndfile.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "platform/audio.h"

namespace skyward {

void writeWav(const std::string& path, const std::vector<Tone>& schedule, Cycles end,
              int sampleRate) {
  ToneRenderer renderer(sampleRate);
  for (const auto& tone : schedule) renderer.add(tone);

  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_WRITE, &info),
                                                   sf_close);
  if (!file) throw std::runtime_error(path + ": " + sf_strerror(nullptr));

  // Samples whose time lies before end.
  const std::int64_t total = end <= 0 ? 0 : firstSampleAt(end, sampleRate);
  std::vector<std::int16_t> chunk(65536);
  for (std::int64_t at = 0; at < total;) {
    auto n = static_cast<std::size_t>(std::min<std::int64_t>(total - at, std::ssize(chunk)));
    std::span<std::int16_t> part(chunk.data(), n);
    renderer.render(at, part);
    renderer.forgetBefore(at + static_cast<std::int64_t>(n));
    if (sf_write_short(file.get(), part.data(), static_cast<sf_count_t>(n)) !=
        static_cast<sf_count_t>(n)) {
      throw std::runtime_error(path + ": " + sf_strerror(file.get()));
    }
    at += static_cast<std::int64_t>(n);
  }
  if (sf_close(file.release()) != 0) throw std::runtime_error(path + ": could not be closed");
}

}  // namespace skyward
