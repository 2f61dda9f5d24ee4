// One game, frame by frame, until it is won or lost.
#pragma once

#include <optional>

#include "game/game.h"

namespace skyward {

GameOutcome runFrameLoop(Game& g);

// The control list: "HPMK" and Esc; a key's position in it (1 to 5) picks its action. Built with
// charText once per game, at the start of runFrameLoop.
Text controlList(Game& g);
// One frame: the burst step, or the key and the sights (and a launch); then the enemy. Nothing
// when the next frame follows; otherwise the game has been decided.
std::optional<GameOutcome> runFrame(Game& g, const Text& controls);

}  // namespace skyward
