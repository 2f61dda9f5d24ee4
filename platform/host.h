// What the platform asks of the back end that hosts it: headless (scripted keys, virtual time of
// day, never sleeps) or live (the window and the page: real keys, real time of day, virtual time
// paced to real time).
#pragma once

#include <string>

#include "platform/clock.h"

namespace skyward {

struct TimeOfDay {
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
  bool operator==(const TimeOfDay&) const = default;
};

// The time of day at virtual time now: the time at the start plus the virtual time elapsed,
// hundredths rounded down, wrapping at midnight. Every host's clock of the day.
TimeOfDay timeOfDayAt(const TimeOfDay& start, Cycles now);
// The machine's own time of day now (local time), for a run the player watches.
TimeOfDay localTimeOfDay();

class Host {
 public:
  virtual ~Host() = default;
  // The program waits for a key and the queue is empty: let time pass until one may be there.
  // Headless jumps the clock to the next scripted key (or the end of the run).
  virtual void idle(Clock& clock) = 0;
  // The time of day at the given virtual time.
  virtual TimeOfDay timeOfDay(Cycles now) const = 0;
  // The program stopped with an error (or a break), its message now on the screen: a host the
  // player watches gives them a moment to read it. Virtual time does not move.
  virtual void stopped() {}
  // Why a run the player watches was ended from outside (its window closed, a signal), or empty
  // when it was not. Such a run ends at the clock's deadline, set when the end was asked for.
  virtual std::string endedBy() const { return {}; }
};

}  // namespace skyward
