// The program's course: start-up, the opening screens and the cycle of games.
#pragma once

#include "game/game.h"

namespace skyward {

// Runs the start-up sequence and the game cycle. Does not return: the program ends by throwing
// ProgramEnded (endProgram), StopError or RunEnded.
[[noreturn]] void runProgram(Game& g);

// The start-up steps and screens, each callable on its own for tests.
void forceColorAdapter(Game& g);
void askHandicap(Game& g);
[[noreturn]] void endProgram(Game& g);

}  // namespace skyward
