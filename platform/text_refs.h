// Handles by which a command text names a text variable (turtle "X" and music "X" references).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>

#include "platform/types.h"

namespace skyward {

// A reference is three characters: code 3 (the mark of a text variable), then a 16-bit handle, low
// byte first. Each distinct variable gets the next handle, from 1; the variable must outlive every
// command text that names it.
class TextRefs {
 public:
  static constexpr char kMark = 3;
  Text refer(const Text& variable);
  // Reads the reference that follows an X at text[pos], for drawing and music alike, and moves
  // pos past it. Stops the program, checked in this order: fewer than three characters left
  // ("Illegal function call"), a first character that is not the mark ("Type mismatch"), a handle
  // that names no variable ("Illegal function call").
  const Text& read(const Text& text, std::size_t& pos) const;

 private:
  // The variable behind the three characters at `ref` (code 3 first), or nullptr when the handle
  // names none.
  const Text* resolve(std::uint8_t low, std::uint8_t high) const;
  std::map<const Text*, std::uint16_t> handles_;
  std::map<std::uint16_t, const Text*> variables_;
};

}  // namespace skyward
