// What the program reads of the keys: a waiting key, a key waited for, and the time of day.
#pragma once

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/key_queue.h"
#include "platform/types.h"

namespace skyward {

class KeyReader {
 public:
  KeyReader(Clock& clock, KeyQueue& keyQueue, Host& host)
      : clock_(clock), keyQueue_(keyQueue), host_(host) {}

  // "" when no key is waiting; one character; or code 0 and the scan code. Never waits, but a
  // second empty poll with nothing seen or heard since the first one is the program waiting for a
  // key: the host then lets time pass (headless: to the next scripted key).
  Text inkey();
  // Waits for a key and returns its character (code 0 for a key without one).
  Text waitKey();
  // The time of day, "HH:MM:SS", seconds rounded from the hundredths with the carry.
  Text clockTime();

 private:
  Clock& clock_;
  KeyQueue& keyQueue_;
  Host& host_;
  std::uint64_t lastEmptyPoll_ = ~0ull;  // output count at the last empty poll
};

}  // namespace skyward
