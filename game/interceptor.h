// The player's interceptor: its track, the growing burst and the kill test.
#pragma once

#include "game/game.h"

namespace skyward {

inline constexpr int kBatteryX = 168, kBatteryY = 160;

void fireInterceptor(Game& g);
void growBurst(Game& g);

}  // namespace skyward
