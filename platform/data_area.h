// The program's reach into the machine data area, 0x0400..0x04FF: every access checked and paid
// for. The bytes are the key queue's (its head, its tail and its ring live there, beside the
// equipment byte); elsewhere "Illegal function call".
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/costs.h"
#include "platform/key_queue.h"
#include "platform/ranges.h"

namespace skyward {

class DataArea {
 public:
  DataArea(Clock& clock, KeyQueue& keyQueue) : clock_(clock), keyQueue_(keyQueue) {}

  std::uint8_t peek(std::uint16_t address) {
    requireIn(ranges::kDataArea, address);
    const std::uint8_t v = keyQueue_.peek(address);
    clock_.charge(costs::cost(costs::kBiosUs));
    return v;
  }
  void poke(std::uint16_t address, std::uint8_t value) {
    requireIn(ranges::kDataArea, address);
    keyQueue_.poke(address, value);
    clock_.charge(costs::cost(costs::kBiosUs));
  }

 private:
  Clock& clock_;
  KeyQueue& keyQueue_;
};

}  // namespace skyward
