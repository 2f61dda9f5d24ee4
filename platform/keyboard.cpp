// The keyboard queue in its ring of the machine data area, and the keys scheduled to be typed.
#include "platform/keyboard.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/ranges.h"

namespace skyward {
namespace {

constexpr std::uint16_t kAreaStart = ranges::kDataArea.low;
constexpr std::uint8_t kRingStart = 0x1E;  // offset of the first slot
constexpr std::uint8_t kRingEnd = 0x3E;    // one past the last slot (0x3C)

// A head or tail byte as a slot offset. The machine only ever holds an even offset of the ring
// there; a byte poked outside it counts as the slot it falls in, or the first slot when it lies
// off the ring altogether, so that the queue always holds at most 15 keys.
std::uint8_t slotOf(std::uint8_t v) {
  if (v < kRingStart || v >= kRingEnd) return kRingStart;
  return static_cast<std::uint8_t>(v - ((v - kRingStart) & 1));
}

std::uint8_t nextSlot(std::uint8_t v) {
  auto n = static_cast<std::uint8_t>(v + 2);
  return n >= kRingEnd ? kRingStart : n;
}

std::size_t offsetOf(std::uint16_t address) {
  requireIn(ranges::kDataArea, address);
  return address - kAreaStart;
}

}  // namespace

Keyboard::Keyboard(Clock& clock) : clock_(clock) {
  // One diskette drive (bit 0) and, in bits 5 and 4, the 80-column colour display.
  area_[kEquipmentByte - kAreaStart] = 0x21;
  area_[kHeadByte - kAreaStart] = kRingStart;
  area_[kTailByte - kAreaStart] = kRingStart;
  area_[0x80] = kRingStart;  // where the ring starts and ends, as the machine keeps them
  area_[0x82] = kRingEnd;
}

void Keyboard::schedule(Cycles at, Key key) {
  auto pos = std::upper_bound(scheduled_.begin(), scheduled_.end(), at,
                              [](Cycles t, const auto& e) { return t < e.first; });
  scheduled_.insert(pos, {at, key});
  if (at <= clock_.now()) deliver(clock_.now());
}

void Keyboard::type(Key key) {
  std::uint8_t& tailByte = area_[kTailByte - kAreaStart];
  std::uint8_t tail = slotOf(tailByte);
  std::uint8_t next = nextSlot(tail);
  if (next == slotOf(area_[kHeadByte - kAreaStart])) return;  // full: the key is lost
  area_[tail] = key.ch;
  area_[tail + 1u] = key.scan;
  tailByte = next;
}

void Keyboard::deliver(Cycles now) {
  while (!scheduled_.empty() && scheduled_.front().first <= now) {
    Key key = scheduled_.front().second;
    scheduled_.pop_front();
    type(key);
  }
}

Cycles Keyboard::nextScheduled() const {
  return scheduled_.empty() ? kNever : scheduled_.front().first;
}

bool Keyboard::empty() const {
  return size() == 0;
}

int Keyboard::size() const {
  int head = slotOf(area_[kHeadByte - kAreaStart]);
  int tail = slotOf(area_[kTailByte - kAreaStart]);
  int span = kRingEnd - kRingStart;
  return ((tail - head + span) % span) / 2;
}

std::optional<Key> Keyboard::take() {
  std::uint8_t& headByte = area_[kHeadByte - kAreaStart];
  std::uint8_t head = slotOf(headByte);
  if (head == slotOf(area_[kTailByte - kAreaStart])) return std::nullopt;
  Key key{area_[head], area_[head + 1u]};
  headByte = nextSlot(head);
  return key;
}

std::uint8_t Keyboard::peek(std::uint16_t address) const {
  return area_[offsetOf(address)];
}

void Keyboard::poke(std::uint16_t address, std::uint8_t value) {
  area_[offsetOf(address)] = value;
}

}  // namespace skyward
