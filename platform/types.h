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
// The same as std::lround, without its library call where the fraction is exact: below 2^23 a
// real less its whole part is its fraction, with no rounding.
inline int roundToInt(Real v) {
  if (std::fabs(v) < 8388608.0f) {
    const auto whole = static_cast<int>(v);  // towards zero
    const Real fraction = v - static_cast<Real>(whole);
    return whole + (fraction >= 0.5f) - (fraction <= -0.5f);
  }
  return static_cast<int>(std::lround(v));
}

}  // namespace skyward
