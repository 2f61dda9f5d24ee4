// The running game: the one GameState, the platform it draws on, and who watches it.
#pragma once

#include "game/events.h"
#include "game/state.h"
#include "platform/platform.h"

namespace skyward {

struct Game {
  explicit Game(Platform& machine) : platform(machine) {}
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  GameState state;
  Platform& platform;
  GameEvents* watcher = nullptr;  // may be null
  int gamesStarted = 0;           // for the event log: 1 in the first game

  // Where the game reports what happens: the watcher, or nobody.
  GameEvents& events() { return watcher ? *watcher : silent_; }

 private:
  GameEvents silent_;
};

}  // namespace skyward
