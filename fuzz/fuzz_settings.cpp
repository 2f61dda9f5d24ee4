// Feeds arbitrary bytes to the settings file's reader: what it takes is in range and written back
// reads as the same, and what it says is wrong fits one line of the terminal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "io/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  skyward::ReadSettings r = skyward::parseSettings(text);
  if (r.problem.find_first_of("\n\r\x1b") != std::string::npos) std::abort();
  const skyward::Settings& s = r.settings;
  if (s.volume < 0 || s.volume > 100 || (s.aspect != "4:3" && s.aspect != "square")) std::abort();
  if (s.windowSize &&
      (s.windowSize->w < 1 || s.windowSize->h < 1 || s.windowSize->w > skyward::kMaxWindowSide ||
       s.windowSize->h > skyward::kMaxWindowSide)) {
    std::abort();
  }
  skyward::ReadSettings again = skyward::parseSettings(skyward::formatSettings(s));
  if (!again.problem.empty() || !(again.settings == s)) std::abort();
  return 0;
}
