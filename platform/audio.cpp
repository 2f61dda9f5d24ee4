// Tone rendering and WAV files (to be built).
#include "platform/audio.h"

#include <stdexcept>

namespace skyward {
ToneRenderer::ToneRenderer(int sampleRate) : rate_(sampleRate) {}
void ToneRenderer::add(const Tone& tone) { tones_.push_back(tone); }
void ToneRenderer::render(std::int64_t, std::span<std::int16_t> out) {
  for (auto& s : out) s = 0;
}
void ToneRenderer::forgetBefore(std::int64_t) {}
void writeWav(const std::string& path, const std::vector<Tone>&, Cycles, int) {
  throw std::runtime_error(path + ": sound files not built yet");
}
}  // namespace skyward
