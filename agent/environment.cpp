// The game as an environment for agents: the run on its own stack, the prompts answered, a key
// typed in each frame of the battle.
#include "agent/environment.h"

#include <fmt/format.h>

#include <random>
#include <stdexcept>

#include "app/entry.h"
#include "platform/error.h"
#include "platform/recording.h"

namespace skyward::agent {
namespace {

// The key of each action, by its script name.
constexpr std::array<const char*, kActionCount> kActionTokens = {"",     "Up",    "Down",
                                                                 "Left", "Right", "Esc"};
constexpr std::int64_t kHundredthsPerDay = 24LL * 60 * 60 * 100;

Key keyOf(const std::string& token) {
  return *keyNamed(token);
}

}  // namespace

const std::array<const char*, kActionCount> kActionNames = {"noop", "up",    "down",
                                                            "left", "right", "fire"};

const char* eventName(Event::Kind kind) {
  // In the order of Event::Kind, named as the event log names them.
  constexpr std::array<const char*, 7> kNames = {
      "game_start", "launch", "split", "all_launched", "kill", "ground_burst", "outcome"};
  return kNames[static_cast<std::size_t>(kind)];
}

void checkConfig(const Config& c) {
  if (c.handicap < -32768 || c.handicap > 32767) {
    throw std::invalid_argument(
        fmt::format("handicap {} is out of range: the prompt takes -32768 to 32767", c.handicap));
  }
  if (c.warhead < 1 || c.warhead > 9) {
    throw std::invalid_argument(
        fmt::format("warhead {} is out of range: the prompt takes one digit 1 to 9", c.warhead));
  }
  if (c.frameSkip < 1) {
    throw std::invalid_argument(fmt::format("frame_skip {} must be 1 or more", c.frameSkip));
  }
  if (!(c.sticky >= 0 && c.sticky <= 1)) {
    throw std::invalid_argument(
        fmt::format("sticky_actions {} must be a chance between 0 and 1", c.sticky));
  }
  if (c.maxFrames < 1) {
    throw std::invalid_argument(fmt::format("max_frames {} must be 1 or more", c.maxFrames));
  }
}

// Tells the environment what the game does, and writes the event log of the episode.
class Environment::Observer : public GameEvents {
 public:
  using Kind = Event::Kind;
  explicit Observer(Environment& env) : env_(env) {}

  void gameStart(int game, int seed) override {
    env_.log_->gameStart(game, seed);
    add({.kind = Kind::GameStart, .slot = game, .seed = seed});
    env_.phase_ = Phase::Battle;
  }
  void launch(int slot) override {
    env_.log_->launch(slot);
    add({.kind = Kind::Launch, .slot = slot});
  }
  void split(int parent, const std::array<int, 4>& targets) override {
    env_.log_->split(parent, targets);
    add({.kind = Kind::Split, .slot = parent, .targets = targets});
  }
  void allLaunched() override {
    env_.log_->allLaunched();
    add({.kind = Kind::AllLaunched});
  }
  void kill(int slot, Real score) override {
    env_.log_->kill(slot, score);
    add({.kind = Kind::Kill, .slot = slot, .score = score});
  }
  void groundBurst(int slot, int city) override {
    env_.log_->groundBurst(slot, city);
    add({.kind = Kind::GroundBurst, .slot = slot, .city = city});
  }
  void outcome(GameOutcome result, Real score) override {
    env_.log_->outcome(result, score);
    const bool victory = result == GameOutcome::Victory;
    add({.kind = Kind::Outcome, .score = score, .victory = victory});
    env_.onOutcome(victory);
  }
  void frame(const GameState& state) override { env_.onFrame(state); }

 private:
  void add(Event e) {
    e.ms = env_.ms();
    env_.events_.push_back(e);
  }

  Environment& env_;
};

Environment::Environment(Config config, std::shared_ptr<const Font> font)
    : config_(config), font_(std::move(font)), observer_(std::make_unique<Observer>(*this)) {
  checkConfig(config_);
  if (!font_) throw std::invalid_argument("the environment needs a font");
}

Environment::~Environment() {
  try {
    stopRun();
  } catch (...) {
    // A run that fails while it ends leaves nothing to report to: the environment is going.
  }
}

std::uint64_t Environment::next() {
  // splitmix64: every seed, 0 included, starts a sequence of its own.
  std::uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void Environment::reset(std::optional<std::uint64_t> seed) {
  if (seed) {
    rng_ = *seed;
    seeded_ = true;
  } else if (!seeded_) {
    std::random_device device;
    rng_ = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    seeded_ = true;
  }
  startRun();
}

void Environment::startRun() {
  stopRun();
  const auto t = static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(kHundredthsPerDay));
  clock_ = TimeOfDay{static_cast<int>(t / 360000), static_cast<int>(t / 6000 % 60),
                     static_cast<int>(t / 100 % 60), static_cast<int>(t % 100)};
  hostStore_.emplace(clock_, [this] { onWait(); });
  platform_.emplace(*hostStore_, *font_);
  hostStore_->watch(platform_->keyboard);
  logText_.str("");
  log_.emplace(logText_, platform_->clock);
  phase_ = Phase::Opening;
  answers_ = 0;
  cancel_ = false;
  state_ = nullptr;
  typed_.clear();
  events_.clear();
  frame_ = 0;
  framesLeft_ = 0;
  action_ = lastKey_ = kNoop;
  terminated_ = truncated_ = victory_ = false;
  stopped_.clear();
  auto body = [this] {
    const RunResult result = runToEnd(*platform_, observer_.get());
    if (result.end == RunEnd::Stopped) stopped_ = result.message;
    phase_ = Phase::Finished;
  };
  // One stack for every episode: mapping a new one each time would cost more than the opening.
  if (run_) {
    run_->restart(body);
  } else {
    run_ = std::make_unique<Coroutine>(body);
  }
  run_->resume();
  if (phase_ != Phase::Battle) {
    const std::string why = stopped_.empty() ? "it ended" : "it stopped: " + stopped_;
    phase_ = Phase::None;
    throw std::runtime_error("the program did not reach the battle; " + why);
  }
}

void Environment::stopRun() {
  if (run_ && run_->started() && !run_->done()) {
    // The run takes up where it paused and ends there as a headless run whose time is up.
    cancel_ = true;
    run_->resume();
  }
  log_.reset();
  platform_.reset();
  hostStore_.reset();
  state_ = nullptr;
}

void Environment::pause() {
  run_->yield();
  if (cancel_) throw RunEnded{};
}

void Environment::typeAt(std::int64_t ms, const char* token) {
  platform_->keyboard.schedule(cyclesFromMs(ms), keyOf(token));
  typed_.push_back({ms, token});
}

void Environment::onWait() {
  switch (phase_) {
    case Phase::Opening: {
      // Typed at the first whole millisecond after the program began to wait for them.
      const std::int64_t ms = msFromCycles(platform_->clock.now()) + 1;
      switch (answers_++) {
        case 0:
          for (char c : std::to_string(config_.handicap)) typeAt(ms, std::string(1, c).c_str());
          typeAt(ms, "Enter");
          return;
        case 1:
          typeAt(ms, std::to_string(config_.warhead).c_str());
          return;
        case 2:
          typeAt(ms, "Space");
          return;
        default:
          throw std::logic_error("the program asks for more than the opening's three answers");
      }
    }
    case Phase::Ended:
      // The end screen waits for Y or N: the episode is over.
      pause();
      throw std::logic_error("an ended episode went on");
    default:
      throw std::logic_error("the program waited for a key during the battle");
  }
}

void Environment::onFrame(const GameState& s) {
  state_ = &s;
  if (frame_ >= config_.maxFrames) {
    truncated_ = true;
    pause();
  }
  if (framesLeft_ == 0) pause();
  int action = action_;
  if (config_.sticky > 0 && static_cast<double>(next() >> 11) * 0x1.0p-53 < config_.sticky) {
    action = lastKey_;
  }
  lastKey_ = action;
  // The last whole millisecond at or before now: the key is in the queue at once, as it would be
  // had a script typed it then.
  if (action != kNoop) typeAt(msFromCycles(platform_->clock.now()), kActionTokens[action]);
  --framesLeft_;
  ++frame_;
}

void Environment::onOutcome(bool victory) {
  phase_ = Phase::Ended;
  terminated_ = true;
  victory_ = victory;
}

StepResult Environment::step(int action) {
  if (phase_ == Phase::None) throw std::logic_error("call reset() before step()");
  if (over()) throw std::logic_error("the episode is over: call reset()");
  if (action < 0 || action >= kActionCount) {
    throw std::invalid_argument(
        fmt::format("action {} is not one of 0 to {}", action, kActionCount - 1));
  }
  const Real before = state().score;
  events_.clear();
  action_ = action;
  framesLeft_ = config_.frameSkip;
  run_->resume();
  if (phase_ == Phase::Finished) {
    phase_ = Phase::None;
    throw std::runtime_error("the program stopped: " + stopped_);
  }
  return {state().score - before, terminated_, truncated_};
}

const std::uint8_t* Environment::pixels() const {
  return &display().pixels[0][0];
}

const Display& Environment::display() const {
  if (!platform_) throw std::logic_error("call reset() first");
  return platform_->screen.display();
}

const GameState& Environment::state() const {
  if (state_ == nullptr) throw std::logic_error("call reset() first");
  return *state_;
}

int Environment::citiesStanding() const {
  int n = 0;
  for (const City& c : state().cities) n += c.alive != 0 ? 1 : 0;
  return n;
}

std::int64_t Environment::ms() const {
  return platform_ ? msFromCycles(platform_->clock.now()) : 0;
}

std::string Environment::script() const {
  std::string out = recordingHeader(clock_, 1.0);
  for (const auto& t : typed_) out += fmt::format("{} {}\n", t.ms, t.token);
  return out;
}

}  // namespace skyward::agent
