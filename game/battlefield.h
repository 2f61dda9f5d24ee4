// Setting up a new game and drawing its battlefield.
#pragma once

#include "game/game.h"

namespace skyward {

// The skyline pieces, in the turtle command language.
inline constexpr const char* kSkylineA = "U2R4U18R7D8R3D3R3U9R3D7R5D4R3D5R5D2";
inline constexpr const char* kSkylineB =
    "U5R1U3R1D3R2U3R1D3R2U3R1D3R2U3R1D3R2D3R1U1R1U10R1U1R3D1R1D6R3U10R4D14R5D3";
inline constexpr const char* kSkylineC = "U20R6D18R1U5R2U8E2F2D5R1D9R2U9R1U9R4D13R3U9R6D5R2D10";

void startNewGame(Game& g);

}  // namespace skyward
