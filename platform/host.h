// What the platform asks of the back end that hosts it: headless (scripted keys, virtual time of
// day, never sleeps) or the window (real keys, real time of day, paces virtual time to real time).
#pragma once

#include "platform/clock.h"

namespace skyward {

struct TimeOfDay {
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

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
};

}  // namespace skyward
