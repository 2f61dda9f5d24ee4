// Random bytes as a recording's header and end line: each is read, found not to be one, or
// refused with a line and a message that shows the bytes escaped; what is read lies within the
// ranges the options allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "io/recording.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto h = skyward::readRecordingHeader(text);
    if (!h) return 0;
    if (h->format < 1 || h->format > skyward::kRecordingFormat || h->costs < 0) std::abort();
    const auto& t = h->clock;
    if (t.hours < 0 || t.hours > 23 || t.minutes < 0 || t.minutes > 59 || t.seconds < 0 ||
        t.seconds > 59 || t.hundredths < 0 || t.hundredths > 99) {
      std::abort();
    }
    if (h->speed && !(*h->speed >= skyward::kMinSpeed && *h->speed <= skyward::kMaxSpeed)) {
      std::abort();
    }
    // What is written for a header reads back the same.
    auto again = skyward::readRecordingHeader(skyward::recordingHeader(t, h->speed.value_or(1)));
    if (!again || again->speed.value_or(1) != h->speed.value_or(1)) std::abort();
  } catch (const skyward::RecordingError& e) {
    if ((e.line() != 1 && e.line() != 2) || std::string_view(e.what()).empty()) std::abort();
    for (char c : std::string_view(e.what())) {
      if (static_cast<unsigned char>(c) < 32 || c == 127) std::abort();
    }
  }
  // Its last line as an end line: none, one within range, or refused naming a line of the text.
  try {
    auto end = skyward::readRecordingEnd(text, 1'000'000'000'000);
    if (end && (*end < 1 || *end > 1'000'000'000'000)) std::abort();
  } catch (const skyward::RecordingError& e) {
    if (e.line() < 1 || std::string_view(e.what()).empty()) std::abort();
    for (char c : std::string_view(e.what())) {
      if (static_cast<unsigned char>(c) < 32 || c == 127) std::abort();
    }
  }
  return 0;
}
