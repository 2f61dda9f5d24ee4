// Reading single keys without waiting or with waiting, and the time of day.
#include "platform/key_reader.h"

#include <fmt/format.h>

#include "platform/costs.h"

namespace skyward {

Text KeyReader::inkey() {
  Text result;
  if (auto key = keyQueue_.take()) {
    if (key->ch != 0) {
      result = Text(1, static_cast<char>(key->ch));
    } else {
      result = Text{'\0', static_cast<char>(key->scan)};
    }
    lastEmptyPoll_ = ~0ull;  // a key taken is progress: the next empty poll is not a wait yet
  } else {
    if (clock_.outputs() == lastEmptyPoll_) host_.idle(clock_);
    lastEmptyPoll_ = clock_.outputs();
  }
  clock_.charge(costs::cost(costs::kInkeyUs));
  return result;
}

Text KeyReader::waitKey() {
  std::optional<Key> key;
  while (!(key = keyQueue_.take())) host_.idle(clock_);
  clock_.charge(costs::cost(costs::kWaitKeyUs));
  return Text(1, static_cast<char>(key->ch));  // a key without a character gives code 0
}

Text KeyReader::clockTime() {
  TimeOfDay t = host_.timeOfDay(clock_.now());
  constexpr long kDay = 24L * 3600;
  long seconds = t.hours * 3600L + t.minutes * 60L + t.seconds + (t.hundredths >= 50 ? 1 : 0);
  seconds = ((seconds % kDay) + kDay) % kDay;
  Text result = fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
  clock_.charge(costs::cost(costs::kClockTimeUs));
  return result;
}

}  // namespace skyward
