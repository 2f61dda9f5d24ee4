// Command lines made of random words: parsing must end in options, help or a clear refusal.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "runner/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One word a line; at most a few dozen words.
  std::vector<std::string> words{"skyward"};
  std::string word;
  for (std::size_t i = 0; i < size && words.size() < 40; ++i) {
    if (data[i] == '\n') {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (!word.empty()) words.push_back(word);
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());

  std::ostringstream out, err;
  auto parsed = skyward::parseOptions(static_cast<int>(argv.size()), argv.data(), out, err);
  if (!parsed.options && parsed.exitCode != 0 && err.str().empty()) __builtin_trap();
  if (parsed.options &&
      (parsed.options->speed < skyward::kMinSpeed || parsed.options->speed > skyward::kMaxSpeed))
    __builtin_trap();
  // Told of every option, the parser gives the same outcome as told of those named.
  std::ostringstream allOut, allErr;
  auto all = skyward::parseOptions(static_cast<int>(argv.size()), argv.data(), allOut, allErr,
                                   skyward::OptionsDeclared::All);
  if (all.options != parsed.options || all.exitCode != parsed.exitCode ||
      allOut.str() != out.str() || allErr.str() != err.str())
    __builtin_trap();
  skyward::parseTimeOfDay(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
