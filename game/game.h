// The running game: the one GameState, the platform it draws on, and who watches it.
#pragma once

#include "game/events.h"
#include "game/state.h"
#include "platform/platform.h"

namespace skyward {

struct Game {
  explicit Game(Platform& platform) : p(platform) {}
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  GameState s;
  Platform& p;
  GameEvents* events = nullptr;  // may be null
  int gamesStarted = 0;          // for the event log: 1 in the first game

  GameEvents& ev() { return events ? *events : silent_; }

 private:
  GameEvents silent_;
};

}  // namespace skyward
