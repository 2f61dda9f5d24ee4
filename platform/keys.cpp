// Single keys and the time of day (to be built).
#include "platform/keys.h"

namespace skyward {
Text Keys::inkey() { return {}; }
Text Keys::waitKey() { return {}; }
Text Keys::clockTime() { return "00:00:00"; }
}  // namespace skyward
