// The headless host: jumps of the clock while the program waits, and the scripted time of day.
#include "platform/headless/host.h"

#include <algorithm>

#include "platform/error.h"

namespace skyward {

void HeadlessHost::idle(Clock& clock) {
  Cycles next = nextKey_ ? nextKey_() : kNever;
  if (next == kNever) {
    if (clock.deadline() == kNever) throw RunEnded{};
    next = clock.deadline();
  }
  // A key already due but not yet delivered still needs the clock to move for it to arrive.
  clock.advanceTo(std::max(next, clock.now() + 1));
}

TimeOfDay HeadlessHost::timeOfDay(Cycles now) const {
  constexpr std::int64_t kHundredthsPerDay = 24LL * 60 * 60 * 100;
  std::int64_t elapsed = now / kTimerHz * 100 + now % kTimerHz * 100 / kTimerHz;
  std::int64_t startH =
      ((start_.hours * 60LL + start_.minutes) * 60 + start_.seconds) * 100 + start_.hundredths;
  std::int64_t t = (startH + elapsed % kHundredthsPerDay) % kHundredthsPerDay;
  TimeOfDay d;
  d.hundredths = static_cast<int>(t % 100);
  d.seconds = static_cast<int>(t / 100 % 60);
  d.minutes = static_cast<int>(t / 6000 % 60);
  d.hours = static_cast<int>(t / 360000);
  return d;
}

}  // namespace skyward
