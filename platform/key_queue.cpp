// The keyboard queue in its ring of the machine data area, and the keys scheduled to be typed.
#include "platform/key_queue.h"

#include <algorithm>
#include <iterator>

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

KeyQueue::KeyQueue(Clock& clock) : clock_(clock) {
  // One diskette drive (bit 0) and, in bits 5 and 4, the 80-column colour display.
  area_[kEquipmentByte - kAreaStart] = 0x21;
  area_[kHeadByte - kAreaStart] = kRingStart;
  area_[kTailByte - kAreaStart] = kRingStart;
  area_[0x80] = kRingStart;  // where the ring starts and ends, as the machine keeps them
  area_[0x82] = kRingEnd;
}

void KeyQueue::schedule(Cycles at, Key key) {
  schedule(at, std::span<const Key>(&key, 1));
}

void KeyQueue::schedule(Cycles at, std::span<const Key> keys) {
  if (keys.empty()) return;
  if (at <= clock_.now() && runAt_ == runs_.size() && !source_) {
    // Due now with nothing else waiting (an agent's key): typed at once, as delivery would.
    for (const Key& key : keys) type(key);
    clock_.keysDueAt(this, kNever);
    return;
  }
  // After every run due at the same time or earlier: at the end, but for a key scheduled out of
  // order.
  const auto first = runs_.begin() + static_cast<std::ptrdiff_t>(runAt_);
  auto run =
      std::upper_bound(first, runs_.end(), at, [](Cycles t, const KeyRun& r) { return t < r.at; });
  std::size_t before = scheduled_.size();
  if (run != runs_.end()) {
    before = keyAt_;
    for (auto r = first; r != run; ++r) before += r->count;
  }
  scheduled_.insert(scheduled_.begin() + static_cast<std::ptrdiff_t>(before), keys.begin(),
                    keys.end());
  if (run != first && std::prev(run)->at == at) {
    std::prev(run)->count += keys.size();
  } else {
    runs_.insert(run, KeyRun{at, keys.size()});
  }
  if (at <= clock_.now()) deliver(clock_.now());
  clock_.keysDueAt(this, nextScheduled());
}

void KeyQueue::schedule(std::vector<KeyRun> runs, std::vector<Key> keys) {
  if (runAt_ == runs_.size()) {
    runs_ = std::move(runs);
    scheduled_ = std::move(keys);
    runAt_ = keyAt_ = 0;
  } else {
    std::span<const Key> rest(keys);
    for (const KeyRun& r : runs) {
      schedule(r.at, rest.first(r.count));
      rest = rest.subspan(r.count);
    }
  }
  if (runAt_ < runs_.size() && runs_[runAt_].at <= clock_.now()) deliver(clock_.now());
  clock_.keysDueAt(this, nextScheduled());
}

void KeyQueue::type(Key key) {
  std::uint8_t& tailByte = area_[kTailByte - kAreaStart];
  std::uint8_t tail = slotOf(tailByte);
  std::uint8_t next = nextSlot(tail);
  if (next == slotOf(area_[kHeadByte - kAreaStart])) return;  // full: the key is lost
  area_[tail] = key.ch;
  area_[tail + 1u] = key.scan;
  tailByte = next;
}

void KeyQueue::scheduleFrom(KeySource source) {
  source_ = std::move(source);
  if (runAt_ == runs_.size()) refill();
  if (runAt_ < runs_.size() && runs_[runAt_].at <= clock_.now()) deliver(clock_.now());
  clock_.keysDueAt(this, nextScheduled());
}

void KeyQueue::refill() {
  runs_.clear();
  scheduled_.clear();
  runAt_ = keyAt_ = 0;
  while (runs_.empty() && source_) {
    if (!source_(runs_, scheduled_)) source_ = nullptr;
  }
}

void KeyQueue::deliver(Cycles now) {
  for (;;) {
    while (runAt_ < runs_.size() && runs_[runAt_].at <= now) {
      const Key key = scheduled_[keyAt_++];
      if (--runs_[runAt_].count == 0) ++runAt_;
      type(key);
    }
    if (runAt_ < runs_.size() || !source_) break;
    refill();
  }
  // What was typed is let go once it is most of what is held (a window or an agent schedules
  // keys for as long as it runs).
  if (keyAt_ > 4096 && keyAt_ * 2 > scheduled_.size()) {
    scheduled_.erase(scheduled_.begin(), scheduled_.begin() + static_cast<std::ptrdiff_t>(keyAt_));
    runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(runAt_));
    keyAt_ = runAt_ = 0;
  }
  clock_.keysDueAt(this, nextScheduled());
}

bool KeyQueue::empty() const {
  return size() == 0;
}

int KeyQueue::size() const {
  int head = slotOf(area_[kHeadByte - kAreaStart]);
  int tail = slotOf(area_[kTailByte - kAreaStart]);
  int span = kRingEnd - kRingStart;
  return ((tail - head + span) % span) / 2;
}

std::optional<Key> KeyQueue::take() {
  std::uint8_t& headByte = area_[kHeadByte - kAreaStart];
  std::uint8_t head = slotOf(headByte);
  if (head == slotOf(area_[kTailByte - kAreaStart])) return std::nullopt;
  Key key{area_[head], area_[head + 1u]};
  headByte = nextSlot(head);
  return key;
}

std::uint8_t KeyQueue::peek(std::uint16_t address) const {
  return area_[offsetOf(address)];
}

void KeyQueue::poke(std::uint16_t address, std::uint8_t value) {
  area_[offsetOf(address)] = value;
}

}  // namespace skyward
