// The random-number generator: x = (214013 x + 1744579) mod 2^24, each result x / 2^24.
#include "platform/random.h"

#include <cstring>

#include "platform/costs.h"

namespace skyward {
namespace {
constexpr std::uint32_t kMask = 0xFFFFFF;
constexpr Real kScale = 1.0f / 16777216.0f;
}  // namespace

Real Random::rnd(Real n) {
  if (n != 0) {
    // A negative argument starts the sequence again from its own bits, so that the same negative
    // number always gives the same result.
    if (n < 0) {
      std::uint32_t bits = 0;
      static_assert(sizeof bits == sizeof n);
      std::memcpy(&bits, &n, sizeof bits);  // the float's bits (older libraries lack bit_cast)
      x_ = bits & kMask;
    }
    x_ = static_cast<std::uint32_t>((214013ull * x_ + 1744579ull) & kMask);
    last_ = static_cast<Real>(x_) * kScale;
  }
  clock_.charge(costs::cost(costs::kRndUs));
  return last_;
}

void Random::randomize(Integer seed) {
  x_ = (static_cast<std::uint32_t>(static_cast<std::uint16_t>(seed)) << 8) | (x_ & 0xFF);
  clock_.charge(costs::cost(costs::kRandomizeUs));
}

}  // namespace skyward
