// The number types of the program: 16-bit integers, single-precision reals, byte-string texts.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace skyward {

using Integer = std::int16_t;
using Real = float;
using Text = std::string;  // byte string; characters are codes 0..255

// Rounding halves away from zero (2.5 gives 3, -2.5 gives -3), as std::llround and std::round do,
// without their library calls: below 2^52 (2^23 for a real) a number less its whole part is its
// fraction, with no rounding; above, every number is whole. A NaN or a number beyond 64 bits gives
// the smallest 64-bit number, as the library does on this machine.
inline std::int64_t roundHalfAway64(double v) {
  if (std::fabs(v) < 4503599627370496.0) {            // 2^52
    const auto whole = static_cast<std::int64_t>(v);  // towards zero
    const double fraction = v - static_cast<double>(whole);
    return whole + (fraction >= 0.5) - (fraction <= -0.5);
  }
  if (std::fabs(v) < 9223372036854775808.0) return static_cast<std::int64_t>(v);  // 2^63
  return std::numeric_limits<std::int64_t>::min();
}
inline long roundHalfAway(double v) {
  return static_cast<long>(roundHalfAway64(v));
}

// A real used as a coordinate, radius, colour, frequency or index: nearest integer, halves away
// from zero.
inline int roundToInt(Real v) {
  if (std::fabs(v) < 8388608.0f) {  // 2^23
    const auto whole = static_cast<int>(v);
    const Real fraction = v - static_cast<Real>(whole);
    return whole + (fraction >= 0.5f) - (fraction <= -0.5f);
  }
  return static_cast<int>(roundHalfAway(static_cast<double>(v)));
}

// The nearest whole number as a double, halves away from zero (std::round).
inline double roundWhole(double v) {
  if (!(std::fabs(v) < 4503599627370496.0)) return v;  // whole already, infinite or NaN
  return std::copysign(static_cast<double>(roundHalfAway(v)), v);
}

}  // namespace skyward
