// The speaker (to be built).
#include "platform/sound.h"

namespace skyward {
Speaker::Speaker(Clock& clock, const TextRefs& refs) : clock_(clock), refs_(refs) {}
void Speaker::sound(int, Real) {}
void Speaker::playMusic(const Text&) {}
void Speaker::beep() {}
void Speaker::stop() {}
}  // namespace skyward
