// Handles of text variables named inside command texts.
#include "platform/text_refs.h"

#include "platform/error.h"
#include "platform/ranges.h"

namespace skyward {

// A variable is known by its address, so referring to it again finds its entry and gives the same
// handle.
Text TextRefs::refer(const Text& variable) {
  auto [it, inserted] = handles_.try_emplace(&variable, 0);
  if (inserted) {
    if (variables_.size() >= 0xFFFF) throw StopError(kOutOfMemory);
    // Handles start at 1, so 0 names no variable.
    auto handle = static_cast<std::uint16_t>(variables_.size() + 1);
    it->second = handle;
    variables_[handle] = &variable;
  }
  Text ref(1, kMark);
  // Low byte first: handle 300 (0x012C) becomes the codes 0x2C, 0x01.
  ref += static_cast<char>(it->second & 0xFF);
  ref += static_cast<char>(it->second >> 8);
  return ref;
}

const Text* TextRefs::resolve(std::uint8_t low, std::uint8_t high) const {
  auto it = variables_.find(static_cast<std::uint16_t>(low | (high << 8)));
  return it == variables_.end() ? nullptr : it->second;
}

const Text& TextRefs::read(const Text& text, std::size_t& pos) const {
  // The test of pos comes first because the unsigned subtraction would wrap for a pos beyond the
  // end.
  if (pos > text.size() || text.size() - pos < 3) illegalFunctionCall();
  if (text[pos] != kMark) throw StopError(kTypeMismatch);
  const Text* variable =
      resolve(static_cast<std::uint8_t>(text[pos + 1]), static_cast<std::uint8_t>(text[pos + 2]));
  if (variable == nullptr) illegalFunctionCall();
  // pos moves only once the reference has resolved.
  pos += 3;
  return *variable;
}

}  // namespace skyward
