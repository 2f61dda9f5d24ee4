// Random music texts through a fresh speaker: a text may stop the program, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/error.h"
#include "platform/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every command queues at most two tones and waiting only moves the virtual clock, so a short
  // text stays quick however long its notes are.
  if (size > 4096) return 0;
  using namespace skyward;
  Clock clock;
  TextRefs refs;
  // Handle 1 names a short tune, so "X\x03\x01\x00" runs it; handle 2 a text that runs it twice.
  static const Text tune = "T200L32O3CEG";
  static const Text twice = "X\x03\x01\x00X\x03\x01\x00";
  refs.refer(tune);
  refs.refer(twice);
  Speaker speaker(clock, refs);
  ToneLog log(speaker);
  try {
    speaker.playMusic(Text(reinterpret_cast<const char*>(data), size));
  } catch (const StopError&) {
  }
  // The queue stays back to back and in order.
  const auto& s = log.tones();
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i].start < s[i - 1].end || s[i].end <= s[i].start) __builtin_trap();
  }
  return 0;
}
