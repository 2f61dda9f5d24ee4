// The keyboard queue of the machine (15 keys), its bytes in the machine data area, and the keys
// scheduled to be typed at given virtual times.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/clock.h"

namespace skyward {

// A typed key: a character code (0 for a key without one) and a scan code.
struct Key {
  std::uint8_t ch = 0;
  std::uint8_t scan = 0;
  bool operator==(const Key&) const = default;
};

// Scan codes of the keys the game knows.
namespace scan {
inline constexpr std::uint8_t kEsc = 1, kBackspace = 14, kTab = 15, kEnter = 28, kSpace = 57;
inline constexpr std::uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kF1 = 59;  // F10: 68
inline constexpr std::uint8_t kBreak = 70;
}  // namespace scan

// Keys due at one time, `count` of them in a row of keys: a script's (at in its milliseconds) or
// the keyboard's (at in cycles).
struct KeyRun {
  std::int64_t at = 0;
  std::size_t count = 0;
  bool operator==(const KeyRun&) const = default;
};

// The queue lives, as on the target machine, in a ring of 16 two-byte slots at offsets 0x1E to
// 0x3C of the data area; head (0x41A) is where the next key is taken, tail (0x41C) where the next
// typed key goes. One slot always stays free, so 15 keys fit; a key typed into a full queue is
// lost. Copying the tail byte to the head byte therefore empties the queue. A head or tail byte
// poked off the ring counts as the ring's first slot (an odd one as the slot it falls in).
// The equipment byte starts as 0x21: one diskette drive, and 80-column colour in bits 5 and 4.
class KeyQueue {
 public:
  static constexpr int kCapacity = 15;
  static constexpr std::uint16_t kEquipmentByte = 0x0410;
  static constexpr std::uint16_t kHeadByte = 0x041A;
  static constexpr std::uint16_t kTailByte = 0x041C;

  explicit KeyQueue(Clock& clock);

  // A key typed at virtual time `at`, after those scheduled at the same time. It enters the queue
  // when the clock reaches it.
  void schedule(Cycles at, Key key);
  // Keys typed in turn at virtual time `at`.
  void schedule(Cycles at, std::span<const Key> keys);
  // Many keys at once, taken over without a copy when none is waiting: runs (at in cycles, rising)
  // of the keys in order.
  void schedule(std::vector<KeyRun> runs, std::vector<Key> keys);
  // Keys handed over a block at a time as they fall due: whenever every key held has been typed,
  // the source appends the next runs (at in cycles, rising, none before those it gave last) and
  // their keys, and returns false once it has no more.
  using KeySource = std::function<bool(std::vector<KeyRun>& runs, std::vector<Key>& keys)>;
  void scheduleFrom(KeySource source);
  // A key typed now: enters the queue at once (dropped when it is full).
  void type(Key key);
  // Moves every scheduled key whose time has come into the queue.
  void deliver(Cycles now);
  // Time of the next scheduled key, or kNever.
  Cycles nextScheduled() const { return runAt_ < runs_.size() ? runs_[runAt_].at : kNever; }

  bool empty() const;
  int size() const;
  // Takes the next key from the queue.
  std::optional<Key> take();

  // The machine data area, 0x0400 to 0x04FF: the three bytes with their meaning, the others plain
  // memory.
  std::uint8_t peek(std::uint16_t address) const;
  void poke(std::uint16_t address, std::uint8_t value);

 private:
  Clock& clock_;
  std::array<std::uint8_t, 256> area_{};
  // The keys scheduled, in order, two bytes each, and the runs of them due at one time (times
  // rising from run to run): a long script costs little more than its keys. Those before
  // runAt_ and keyAt_ have been typed.
  std::vector<KeyRun> runs_;
  std::vector<Key> scheduled_;
  std::size_t runAt_ = 0, keyAt_ = 0;
  KeySource source_;
  // Every key held has been typed: the source's next block takes their place.
  void refill();
};

}  // namespace skyward
