// The ways the program stops outside its normal course: an error stop, the end of the program and
// the end of a headless run. Any platform call may throw them (see platform/clock.h).
#pragma once

#include <stdexcept>
#include <string>

namespace skyward {

// A platform call that cannot be carried out ("Illegal function call", "Type mismatch",
// "Out of memory", "*Break*"). The entry catches it, shows the message and exits non-zero.
class StopError : public std::runtime_error {
 public:
  explicit StopError(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr const char* kIllegalFunctionCall = "Illegal function call";
inline constexpr const char* kTypeMismatch = "Type mismatch";
inline constexpr const char* kOutOfMemory = "Out of memory";
inline constexpr const char* kBreak = "*Break*";

// Thrown by endProgram once the screen is cleared: unwinds to the entry, which exits 0.
struct ProgramEnded {};

// Thrown by the clock when a headless run reaches its --run-for time: unwinds to the entry.
struct RunEnded {};

}  // namespace skyward
