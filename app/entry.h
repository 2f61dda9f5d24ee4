// Runs the program on a platform to its end, whatever the back end: the normal end, an error stop
// (shown on the screen and on stderr) or the end of a headless run.
#pragma once

#include <functional>
#include <string>

#include "game/events.h"
#include "game/game.h"
#include "platform/platform.h"

namespace skyward {

enum class RunEnd { Ended, Stopped, TimeUp };

struct RunResult {
  RunEnd end = RunEnd::Ended;
  int exitCode = 0;     // 0, or 1 after an error stop
  std::string message;  // the error message of a stop
};

// Starts the platform (program start), runs the program and, at its end, performs the platform's
// program end. Never throws for the program's own ends.
RunResult runToEnd(Platform& p, GameEvents* events);

// The same with another program in place of runProgram (tests).
RunResult runToEnd(Platform& p, GameEvents* events, const std::function<void(Game&)>& program);

}  // namespace skyward
