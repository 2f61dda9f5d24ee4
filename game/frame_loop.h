// One game, frame by frame, until it is won or lost.
#pragma once

#include "game/game.h"

namespace skyward {

GameOutcome runFrameLoop(Game& g);

}  // namespace skyward
