// The game as an environment for agents: the program runs as it is, on a stack of its own, and
// stops at every frame of the battle; each step types at most one key in that frame.
//
// An episode is one run of the program from its start. The environment answers the opening
// prompts itself (the handicap, the warhead size, any key for the controls screen), then hands
// over at the first frame of the battle. A step runs frame_skip frames, typing the step's key in
// each of them (a held key), and stops at the start of the next frame; when the game is decided
// the program goes on to its end screen, whose score holds the victory bonus, and stops there.
//
// Every key is typed as an input script would type it, at a whole millisecond of virtual time:
// an answer at the first millisecond after the program began to wait, a battle key at the last
// millisecond at or before the start of its frame. The last key poll of a frame comes at least
// two sights pictures (about 30 ms) before the frame ends, so the key waits in the queue for the
// same poll in both cases, and a headless run of script() from clock() gives the same frames.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "agent/coroutine.h"
#include "app/event_log.h"
#include "hosts/headless/host.h"
#include "hosts/headless/script.h"
#include "platform/font.h"
#include "platform/platform.h"

namespace skyward::agent {

// The discrete actions: no key, or one of the five keys of the battle.
enum Action : int { kNoop = 0, kUp = 1, kDown = 2, kLeft = 3, kRight = 4, kFire = 5 };
inline constexpr int kActionCount = 6;
// The name of each action, and the script token of its key ("" for no key).
extern const std::array<const char*, kActionCount> kActionNames;

struct Config {
  int handicap = 3;   // -32768..32767, as typed at the prompt
  int warhead = 4;    // 1..9
  int frameSkip = 1;  // frames per step, 1 or more
  double sticky = 0;  // chance, in every frame, that the previous frame's key is typed again
  std::int64_t maxFrames = 100'000;  // frames of battle until the episode is truncated
  double cityPenalty = 0;            // taken from a step's reward for each city lost in it
  // A reset given no game seed draws one of gameSeedFirst .. gameSeedFirst + gameSeedCount - 1
  // from the environment's generator; with a count of 0 the game seeds itself from the clock's
  // seconds (60 games).
  int gameSeedFirst = 0;
  int gameSeedCount = 0;
};

// Throws std::invalid_argument naming the first setting out of range.
void checkConfig(const Config& c);

// One thing that happened in the game, as the event log tells it.
struct Event {
  enum class Kind { GameStart, Launch, Split, AllLaunched, Kill, GroundBurst, Outcome } kind;
  std::int64_t ms = 0;           // virtual time
  int slot = -1;                 // launch, kill, ground burst: the slot; split: the parent
  int city = -1;                 // ground burst
  std::array<int, 4> targets{};  // split
  Real score = 0;                // kill, outcome
  bool victory = false;          // outcome
  int seed = 0;                  // game start
};
const char* eventName(Event::Kind kind);

// The headless host of an agent's run: before the clock jumps to the next key, the environment
// may type one (or take its turn).
class WaitingHost : public HeadlessHost {
 public:
  WaitingHost(TimeOfDay start, std::function<void()> beforeIdle)
      : HeadlessHost(start), beforeIdle_(std::move(beforeIdle)) {}
  void idle(Clock& clock) override {
    beforeIdle_();
    HeadlessHost::idle(clock);
  }

 private:
  std::function<void()> beforeIdle_;
};

// The game's own record as numbers for a learner (float32, kStateSize of them); the layout is
// written out at stateVector().
inline constexpr int kStateSize = 12 + 16 * 7 + 6 + 1;
inline constexpr float kStateBound = 2;  // every number lies within -2..2

struct StepResult {
  double reward = 0;
  bool terminated = false;
  bool truncated = false;
};

class Environment {
 public:
  Environment(Config config, std::shared_ptr<const Font> font);
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // A new episode. A seed restarts the environment's own generator; the generator then picks the
  // time of day at the start of the run, and the game seeds its own generator from that time's
  // seconds (60 salvos), or, with a range of game seeds in the config, the generator draws one of
  // them. A game seed 0..65535 instead sets the game's generator as a clock with those seconds
  // would (the same game for 0..59), without changing the time of day.
  void reset(std::optional<std::uint64_t> seed = std::nullopt,
             std::optional<int> gameSeed = std::nullopt);
  // The environment's own generator as it stands: a reset() without a seed goes on from it. It
  // moves only at a reset, and at every frame while sticky actions are on.
  std::uint64_t generator() const { return rng_; }
  // The episode another environment's reset() without a seed would start, were its generator
  // where this one is given: so a spare can be made ready while that one still plays.
  void resetFrom(std::uint64_t generator);
  // One step: the action's key in each of frame_skip frames. Throws std::logic_error before the
  // first reset and after the end of an episode, std::invalid_argument for an unknown action.
  // A long step asks goOn() every few thousand frames; when it says no, Interrupted is thrown and
  // the step stops at the start of a frame (the episode goes on from there with the next step).
  StepResult step(int action, const std::function<bool()>& goOn = {});
  struct Interrupted {};
  static constexpr std::int64_t kChunkFrames = 4096;  // frames between two questions to goOn

  // The whole game as bytes: the settings it depends on, the time of day, the keys of every frame
  // so far and the generators. restoreState() plays those frames again in a fresh run, so the
  // steps that follow are those the original would have taken. Throws std::invalid_argument for
  // bytes that are not a state, or one saved with other settings of the game.
  std::string saveState() const;
  void restoreState(const std::string& bytes);

  // The state vector, kStateSize floats:
  //   0, 1    the sights' corner x / 320, y / 200 (the burst is centred 10 pixels right and below)
  //   2..5    a burst under way (0 or 1), its centre x / 320, y / 200, its radius / 10
  //   6       a burst asked for and not yet started (0 or 1)
  //   7       the enemy's pace counter / (handicap + 1): at 1 the enemy moves in this frame
  //   8, 9    handicap / 20 (0 to 1), warhead / 9
  //   10      missiles still to launch / 16
  //   11      the split: 1 armed, 0.5 pending, 0 spent
  //   12 + 7i missile slot i: in flight (0 or 1), waiting (0 or 1), x / 320, y / 200, dx / 4,
  //           x and y of the missile less the burst's centre (/ 320, / 200)
  //   124..129 each city standing (0 or 1)
  //   130     keys typed and not yet read by the game / 16 (keys typed during a burst wait)
  // Every number is clipped to -2..2.
  void stateVector(float* out) const;

  bool ready() const { return phase_ == Phase::Battle; }  // an episode is under way
  bool over() const { return terminated_ || truncated_; }
  bool terminated() const { return terminated_; }
  bool truncated() const { return truncated_; }
  bool victory() const { return victory_; }  // the episode ended in a victory

  // The screen: 200 rows of 320 colour numbers 0..3, at the same place for the life of the
  // environment (valid after the first reset).
  const std::uint8_t* pixels() const;
  const Display& display() const;
  const Font& font() const { return *font_; }
  const GameState& state() const;

  std::int64_t frame() const { return frame_; }  // frames of battle run in this episode
  Real score() const { return state().score; }
  int citiesStanding() const;
  std::int64_t ms() const;  // virtual time of the run
  TimeOfDay clock() const { return clock_; }
  // What happened during the last step (or reset).
  const std::vector<Event>& events() const { return events_; }
  // The keys typed in this episode, as an input script; and the event log of the episode.
  std::string script() const;
  std::string eventLog() const { return logText_.str(); }
  const Config& config() const { return config_; }

 private:
  enum class Phase { None, Opening, Battle, Ended, Finished };
  class Observer;

  void startRun(TimeOfDay clock);
  void stopRun();
  void runFrames(std::int64_t frames);
  void onWait();
  void onFrame(const GameState& s);
  void onOutcome(bool victory);
  void typeAt(std::int64_t ms, const char* token);  // token: a literal, kept in typed_
  void pause();
  std::uint64_t next();  // the environment's generator

  Config config_;
  std::shared_ptr<const Font> font_;
  std::uint64_t rng_ = 0;
  bool seeded_ = false;
  std::optional<int> gameSeed_;

  std::unique_ptr<Observer> observer_;
  std::optional<WaitingHost> hostStore_;  // declared before the platform, which refers to it
  std::optional<Platform> platform_;      // in place, so that the screen never moves
  std::unique_ptr<Coroutine> run_;
  std::ostringstream logText_;
  std::optional<EventLog> log_;

  Phase phase_ = Phase::None;
  int answers_ = 0;  // opening prompts answered
  bool cancel_ = false;
  const GameState* state_ = nullptr;
  TimeOfDay clock_;
  struct Typed {
    std::int64_t ms;
    const char* token;  // a name that lasts: a literal
  };
  std::vector<Typed> typed_;
  std::vector<std::uint8_t> keys_;                     // the key of each frame of battle so far
  const std::vector<std::uint8_t>* replay_ = nullptr;  // while a state is restored: its keys
  std::vector<Event> events_;
  std::int64_t frame_ = 0;
  std::int64_t framesLeft_ = 0;
  int action_ = kNoop;
  int lastKey_ = kNoop;
  bool terminated_ = false, truncated_ = false, victory_ = false;
  std::string stopped_;  // the message of a run that stopped on its own
};

}  // namespace skyward::agent
