// Prints tones readably in test failures.
#pragma once

#include <ostream>

#include "platform/sound.h"

namespace skyward {

inline void PrintTo(const Tone& t, std::ostream* os) {
  *os << "{" << t.start << ".." << t.end << ", " << t.frequency << " Hz}";
}

}  // namespace skyward
