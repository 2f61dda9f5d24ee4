// The screens outside play: the splash, the briefing and the two end screens.
#pragma once

#include "game/game.h"

namespace skyward {

void showSplash(Game& g);
void showBriefing(Game& g);
// Each returns when the player wants to play again, or ends the program.
void showDefeatScreen(Game& g);
void showVictoryScreen(Game& g);

}  // namespace skyward
