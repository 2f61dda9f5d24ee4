// A game over the headless platform, for the game's tests: a host that never waits for real time,
// a blank font, and helpers to look at the screen, type keys and see what the game tells.
#pragma once

#include <array>
#include <stdexcept>
#include <vector>

#include "game/game.h"
#include "platform/platform.h"

namespace skyward::gametest {

// Time of day fixed by the test; waiting for a key jumps to the next scheduled one or fails.
class TestHost : public Host {
 public:
  void idle(Clock& clock) override {
    if (keyQueue_ && keyQueue_->nextScheduled() != kNever) {
      clock.advanceTo(keyQueue_->nextScheduled());
      return;
    }
    throw std::runtime_error("the game waits for a key that never comes");
  }
  TimeOfDay timeOfDay(Cycles) const override { return time; }
  void watch(const KeyQueue& k) { keyQueue_ = &k; }

  TimeOfDay time{12, 34, 56, 0};

 private:
  const KeyQueue* keyQueue_ = nullptr;
};

struct EventLog : GameEvents {
  struct Start {
    int game, seed;
  };
  std::vector<Start> starts;
  std::vector<int> launches;
  std::vector<std::pair<int, std::array<int, 4>>> splits;
  int allLaunchedCount = 0;
  std::vector<std::pair<int, Real>> kills;
  std::vector<std::pair<int, int>> groundBursts;
  int frames = 0;

  void gameStart(int game, int seed) override { starts.push_back({game, seed}); }
  void launch(int slot) override { launches.push_back(slot); }
  void split(int parent, const std::array<int, 4>& targets) override {
    splits.emplace_back(parent, targets);
  }
  void allLaunched() override { ++allLaunchedCount; }
  void kill(int slot, Real score) override { kills.emplace_back(slot, score); }
  void groundBurst(int slot, int city) override { groundBursts.emplace_back(slot, city); }
  void frame(const GameState&) override { ++frames; }
};

// The platform started, on the graphics screen, with a game watched by an event log.
struct GameFixture {
  TestHost host;
  Font font;  // blank glyphs: text cells show as colour 0
  Platform p{host, font};
  ToneLog toneLog{p.speaker};
  Game g{p};
  EventLog log;

  GameFixture() {
    host.watch(p.keyQueue);
    p.screen.start();
    p.screen.setScreenMode(1, 0);
    g.watcher = &log;
  }

  int pixel(int x, int y) const { return p.screen.display().pixels[y][x]; }
  void type(std::uint8_t ch, std::uint8_t scan) { p.keyQueue.type(Key{ch, scan}); }

  // Every slot gone, every city standing at its place, the enemy held back.
  void quietField() {
    for (auto& m : g.state.missiles) m = EnemyMissile{};
    for (int i = 0; i < 6; ++i) g.state.cities[i] = City{1, static_cast<Integer>(48 * i + 48)};
    g.state.launchesLeft = 16;
    g.state.mirvState = MirvSpent;
  }
  EnemyMissile& flying(int slot, Real x, Real y, Real dx, int target) {
    EnemyMissile& m = g.state.missiles[slot];
    m = EnemyMissile{SlotInFlight, static_cast<Real>(target), x, y, dx, x, y};
    return m;
  }
  // Frequencies of the tones sounded so far, silences left out.
  std::vector<int> tones() const {
    std::vector<int> f;
    for (const Tone& t : toneLog.tones())
      if (t.frequency != 0) f.push_back(t.frequency);
    return f;
  }
  // Makes the next rnd() of the game's generator come out at 0.96 or above (high) or below it, by
  // drawing ahead as many numbers as a twin generator needs.
  void steerNextRnd(bool high) {
    Clock scratch;
    Random twin(scratch);
    // The twin must first stand where the game's generator stands.
    for (int guard = 0; guard < 100000; ++guard) {
      if (twin.state() == p.rng.state()) break;
      twin.rnd();
    }
    if (twin.state() != p.rng.state()) throw std::runtime_error("generator out of reach");
    for (int guard = 0; guard < 100000; ++guard) {
      if ((twin.rnd() >= 0.96f) == high) return;
      p.rng.rnd();
    }
    throw std::runtime_error("no such draw");
  }
};

}  // namespace skyward::gametest
