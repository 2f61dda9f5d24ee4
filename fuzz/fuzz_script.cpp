// Feeds random bytes to the input script parser: a script is either read or refused with a line
// number and a message that shows the script's bytes escaped, never anything worse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hosts/headless/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto events = skyward::parseScript(text).events();
    std::int64_t last = 0;
    for (const auto& e : events) {
      // Accepted times never decrease and stay within range; every key is a real one.
      if (e.ms < last || e.ms > skyward::kMaxScriptMs) std::abort();
      if (e.key.ch == 0 && e.key.scan == 0) std::abort();
      last = e.ms;
    }
  } catch (const skyward::ScriptError& e) {
    int lines = 1;
    for (char c : text) lines += c == '\n';
    if (e.line() < 1 || e.line() > lines || std::string_view(e.what()).empty()) std::abort();
    // Nothing of the script reaches the terminal unescaped.
    for (char c : std::string_view(e.what())) {
      if (static_cast<unsigned char>(c) < 32 || c == 127) std::abort();
    }
  }
  return 0;
}
