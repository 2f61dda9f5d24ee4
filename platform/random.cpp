// The random-number generator (to be built).
#include "platform/random.h"

namespace skyward {
Real Random::rnd(Real) { return 0; }
void Random::randomize(Integer) {}
}  // namespace skyward
