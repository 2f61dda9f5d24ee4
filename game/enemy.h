// The enemy: arming the salvo, its share of every frame, the split and the ground bursts.
#pragma once

#include <optional>

#include "game/game.h"

namespace skyward {

void armSalvo(Game& g);
// Nothing when the frame simply ends; otherwise the game has been decided.
std::optional<GameOutcome> enemyPhase(Game& g);
void splitMissile(Game& g);
void launchNext(Game& g);
// Returns whether any city still stands.
bool groundBurst(Game& g, int slot);

}  // namespace skyward
