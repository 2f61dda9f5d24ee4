// The keyboard queue (to be built).
#include "platform/keyboard.h"

namespace skyward {
Keyboard::Keyboard(Clock& clock) : clock_(clock) {}
void Keyboard::schedule(Cycles, Key) {}
void Keyboard::type(Key) {}
void Keyboard::deliver(Cycles) {}
Cycles Keyboard::nextScheduled() const { return kNever; }
bool Keyboard::empty() const { return true; }
int Keyboard::size() const { return 0; }
std::optional<Key> Keyboard::take() { return std::nullopt; }
std::uint8_t Keyboard::peek(std::uint16_t) const { return 0; }
void Keyboard::poke(std::uint16_t, std::uint8_t) {}
}  // namespace skyward
