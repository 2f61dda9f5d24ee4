// What happens in a game, told to an observer (the event log, test players). Observers change
// nothing that is drawn or sounded.
#pragma once

#include <array>

#include "game/state.h"

namespace skyward {

class GameEvents {
 public:
  virtual ~GameEvents() = default;
  virtual void gameStart(int /*game*/, int /*seed*/) {}
  virtual void launch(int /*slot*/) {}
  virtual void split(int /*parent*/, const std::array<int, 4>& /*targets*/) {}
  virtual void allLaunched() {}
  virtual void kill(int /*slot*/, Real /*score*/) {}
  virtual void groundBurst(int /*slot*/, int /*city*/) {}
  virtual void outcome(GameOutcome /*result*/, Real /*score*/) {}
  // At the start of every frame of runFrameLoop, before anything of it runs.
  virtual void frame(const GameState& /*state*/) {}
};

}  // namespace skyward
