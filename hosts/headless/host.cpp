// The headless host: jumps of the clock while the program waits, and the scripted time of day.
#include "hosts/headless/host.h"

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
  return timeOfDayAt(start_, now);
}

}  // namespace skyward
