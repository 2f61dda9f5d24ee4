// The time of day as every host tells it: a start plus the virtual time elapsed.
#include "platform/host.h"

#include <chrono>
#include <ctime>

namespace skyward {

TimeOfDay timeOfDayAt(const TimeOfDay& start, Cycles now) {
  constexpr std::int64_t kHundredthsPerDay = 24LL * 60 * 60 * 100;
  const std::int64_t elapsed = now / kTimerHz * 100 + now % kTimerHz * 100 / kTimerHz;
  const std::int64_t startH =
      ((start.hours * 60LL + start.minutes) * 60 + start.seconds) * 100 + start.hundredths;
  const std::int64_t t = (startH + elapsed % kHundredthsPerDay) % kHundredthsPerDay;
  TimeOfDay d;
  d.hundredths = static_cast<int>(t % 100);
  d.seconds = static_cast<int>(t / 100 % 60);
  d.minutes = static_cast<int>(t / 6000 % 60);
  d.hours = static_cast<int>(t / 360000);
  return d;
}

TimeOfDay localTimeOfDay() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // A leap second shows as the 59th.
  return {local.tm_hour, local.tm_min, local.tm_sec < 59 ? local.tm_sec : 59,
          static_cast<int>(ms % 1000 / 10)};
}

}  // namespace skyward
