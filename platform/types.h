// The number types of the program: 16-bit integers, single-precision reals, byte-string texts.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace skyward {

using Integer = std::int16_t;
using Real = float;
using Text = std::string;  // byte string; characters are codes 0..255

// A real used as a coordinate, radius, colour, frequency or index: nearest integer, halves away
// from zero (2.5 gives 3, -2.5 gives -3).
inline long roundHalfAway(double v) {
  return std::lround(v);
}
inline int roundToInt(Real v) {
  return static_cast<int>(std::lround(v));
}

}  // namespace skyward
