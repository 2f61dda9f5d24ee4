// The program's course (to be built).
#include "app/program.h"

#include "platform/error.h"

namespace skyward {
void runProgram(Game&) { throw ProgramEnded{}; }
void forceColorAdapter(Game&) {}
void askHandicap(Game&) {}
void endProgram(Game&) { throw ProgramEnded{}; }
}  // namespace skyward
