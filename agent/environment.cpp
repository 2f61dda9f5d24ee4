// The game as an environment for agents: the run on its own stack, the prompts answered, a key
// typed in each frame of the battle.
#include "agent/environment.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string_view>

#include "app/entry.h"
#include "io/recording.h"
#include "platform/error.h"

namespace skyward::agent {
namespace {

// The key of each action, by its script name.
constexpr std::array<const char*, kActionCount> kActionTokens = {"",     "Up",    "Down",
                                                                 "Left", "Right", "Esc"};
// 24 hours in hundredths of a second, 8,640,000: reset draws a start time below it.
constexpr std::int64_t kHundredthsPerDay = 24LL * 60 * 60 * 100;

// The script token of a digit or a minus sign, as a name that lasts.
const char* charToken(char c) {
  static constexpr std::array<const char*, 10> kDigits = {"0", "1", "2", "3", "4",
                                                          "5", "6", "7", "8", "9"};
  // The subtraction turns the character into its index: '7' - '0' is 7, which picks "7".
  if (c >= '0' && c <= '9') return kDigits[static_cast<std::size_t>(c - '0')];
  if (c == '-') return "-";
  throw std::logic_error("no key for an answer's character");
}

// The name must be one that keyNamed knows, as its result is dereferenced at once. The callers
// pass only tokens written out in this file.
Key keyOf(const std::string& token) {
  return *keyNamed(token);
}

// The key of each action but the first, looked up once.
const std::array<Key, kActionCount>& actionKeys() {
  static const std::array<Key, kActionCount> keys = [] {
    std::array<Key, kActionCount> k{};
    // Entry 0 keeps its default Key, and onFrame schedules nothing for kNoop.
    for (int a = 1; a < kActionCount; ++a)
      k[static_cast<std::size_t>(a)] = keyOf(kActionTokens[static_cast<std::size_t>(a)]);
    return k;
  }();
  return keys;
}

}  // namespace

// Same order as kActionTokens, so one index serves both: action 5 is "fire" here and is typed as
// Esc.
const std::array<const char*, kActionCount> kActionNames = {"noop", "up",    "down",
                                                            "left", "right", "fire"};

const char* eventName(Event::Kind kind) {
  // In the order of Event::Kind, named as the event log names them.
  constexpr std::array<const char*, 7> kNames = {
      "game_start", "launch", "split", "all_launched", "kill", "ground_burst", "outcome"};
  return kNames[static_cast<std::size_t>(kind)];
}

// Throws at the first setting out of range. The constructor calls it before any run exists, so the
// later code relies on these ranges without testing them again.
void checkConfig(const Config& c) {
  if (c.handicap < -32768 || c.handicap > 32767) {
    throw std::invalid_argument(
        fmt::format("handicap {} is out of range: the prompt takes -32768 to 32767", c.handicap));
  }
  // onWait types this as the single character '0' + warhead, which is a digit only up to 9.
  if (c.warhead < 1 || c.warhead > 9) {
    throw std::invalid_argument(
        fmt::format("warhead {} is out of range: the prompt takes one digit 1 to 9", c.warhead));
  }
  if (c.frameSkip < 1) {
    throw std::invalid_argument(fmt::format("frame_skip {} must be 1 or more", c.frameSkip));
  }
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (!(c.sticky >= 0 && c.sticky <= 1)) {
    throw std::invalid_argument(
        fmt::format("sticky_actions {} must be a chance between 0 and 1", c.sticky));
  }
  if (c.maxFrames < 1) {
    throw std::invalid_argument(fmt::format("max_frames {} must be 1 or more", c.maxFrames));
  }
  if (!(c.cityPenalty >= 0 && c.cityPenalty <= 1e9)) {
    throw std::invalid_argument(
        fmt::format("city_penalty {} must be a number from 0 to 1e9", c.cityPenalty));
  }
  // The first seed is tested before it is subtracted, so the subtraction cannot overflow. From
  // 65530 at most 6 seeds fit, 65530 to 65535. A count of 0 is allowed and means that reset draws
  // no game seed.
  if (c.gameSeedFirst < 0 || c.gameSeedFirst > 65535 || c.gameSeedCount < 0 ||
      c.gameSeedCount > 65536 - c.gameSeedFirst) {
    throw std::invalid_argument(
        fmt::format("game_seeds from {}, {} of them, must lie within 0 to 65535", c.gameSeedFirst,
                    c.gameSeedCount));
  }
}

// Tells the environment what the game does, and writes the event log of the episode.
class Environment::Observer : public GameEvents {
 public:
  using Kind = Event::Kind;
  explicit Observer(Environment& env) : env_(env) {}

  void gameStart(int game, int seed) override {
    if (env_.gameSeed_) {
      // As the game's own seeding would have set it, from these seconds.
      seed = *env_.gameSeed_;
      // The seed goes into the bits above the lowest byte, which keeps its present value: seed
      // 0x1234 over a state ending in 0x56 gives 0x123456.
      env_.platform_->rng.setState((static_cast<std::uint32_t>(seed) << 8) |
                                   (env_.platform_->rng.state() & 0xFF));
    }
    // Logged after the seed is replaced, so the log and the event both carry the seed in force.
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
  // The event is added before the phase changes. onOutcome does not pause the run, so the game
  // goes on to its end screen within the same resume unless a frame pauses it first.
  void outcome(GameOutcome result, Real score) override {
    env_.log_->outcome(result, score);
    const bool victory = result == GameOutcome::Victory;
    add({.kind = Kind::Outcome, .score = score, .victory = victory});
    env_.onOutcome(victory);
  }
  // This call may pause the whole run inside onFrame, and return only at a later runFrames, or
  // leave by RunEnded when the run is stopped.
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
    // The paused body still uses the platform, the log and the observer, so it has to end before
    // the members go. Coroutine's own destructor would not unwind it.
    stopRun();
  } catch (...) {
    // A run that fails while it ends leaves nothing to report to: the environment is going.
  }
}

// The mixing works on a copy, so rng_ alone is the generator's whole state. Storing that one
// number in saveState is enough to continue the sequence.
std::uint64_t Environment::next() {
  // splitmix64: every seed, 0 included, starts a sequence of its own.
  std::uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void Environment::reset(std::optional<std::uint64_t> seed, std::optional<int> gameSeed) {
  // Checked before anything changes, so a bad game seed leaves the present episode and the
  // generator as they were.
  if (gameSeed && (*gameSeed < 0 || *gameSeed > 65535)) {
    throw std::invalid_argument(fmt::format("game_seed {} is not one of 0 to 65535", *gameSeed));
  }
  if (seed) {
    // A seed restarts the sequence. Without one a later reset carries on from where the generator
    // stands, so episodes differ yet still follow from the first seed.
    rng_ = *seed;
    seeded_ = true;
  } else if (!seeded_) {
    std::random_device device;
    rng_ = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    seeded_ = true;
  }
  gameSeed_ = gameSeed;
  // The clock is drawn before the game seed, so a given seed yields the same start time whether or
  // not a game seed is drawn after it.
  const auto t = static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(kHundredthsPerDay));
  if (!gameSeed && config_.gameSeedCount > 0) {
    gameSeed_ = config_.gameSeedFirst +
                static_cast<int>(next() % static_cast<std::uint64_t>(config_.gameSeedCount));
  }
  // Splits the hundredths into a time of day: 4,523,456 gives 12 hours, 33 minutes, 54 seconds and
  // 56 hundredths.
  startRun(TimeOfDay{static_cast<int>(t / 360000), static_cast<int>(t / 6000 % 60),
                     static_cast<int>(t / 100 % 60), static_cast<int>(t % 100)});
}

void Environment::resetFrom(std::uint64_t generator) {
  rng_ = generator;
  // Marked as seeded so that reset continues from this generator instead of drawing one from the
  // random device.
  seeded_ = true;
  reset();
}

void Environment::startRun(TimeOfDay clock) {
  // The old body must end before the objects it runs on are replaced, and before restart, which
  // refuses a body still running.
  stopRun();
  clock_ = clock;
  hostStore_.emplace(clock_, [this] { onWait(); });
  platform_.emplace(*hostStore_, *font_);
  hostStore_->watch(platform_->keyQueue);
  logText_.str("");
  log_.emplace(logText_, platform_->clock);
  phase_ = Phase::Opening;
  answers_ = 0;
  // Must be false before the body starts, or its first pause would end the new run as soon as it
  // was resumed.
  cancel_ = false;
  state_ = nullptr;
  typed_.clear();
  keys_.clear();
  events_.clear();
  frame_ = 0;
  framesLeft_ = 0;
  action_ = lastKey_ = kNoop;
  terminated_ = truncated_ = victory_ = false;
  stopped_.clear();
  // Runs on the coroutine's stack. Phase::Finished is set only when runToEnd returns, which is how
  // runFrames learns that there is nothing left to resume.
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
  // Plays the opening: onWait answers the prompts, gameStart sets the battle phase, and the first
  // onFrame pauses because framesLeft_ is 0. Control comes back with state_ set and no battle key
  // chosen yet.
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
    // pause returns from its yield, sees cancel_ and throws RunEnded, which unwinds the body's
    // frames on their own stack.
    run_->resume();
  }
  // Taken down in the reverse of the order they were built: the log was given the platform's
  // clock, and the platform was given the host store.
  log_.reset();
  platform_.reset();
  hostStore_.reset();
  state_ = nullptr;
}

void Environment::pause() {
  // The screen's drawing held back is done before the caller, or a view of the pixels, sees them.
  platform_->screen.display();
  // Must be called on the run's stack. Control goes back to whoever resumed, runFrames, startRun
  // or stopRun, and returns here at the next resume.
  run_->yield();
  if (cancel_) throw RunEnded{};
}

void Environment::typeAt(std::int64_t ms, const char* token) {
  // Each key is both queued for the program and kept in typed_, from which script() writes the
  // recording.
  platform_->keyQueue.schedule(cyclesFromMs(ms), keyOf(token));
  typed_.push_back({ms, token});
}

void Environment::onWait() {
  switch (phase_) {
    case Phase::Opening: {
      // Typed at the first whole millisecond after the program began to wait for them.
      const std::int64_t ms = msFromCycles(platform_->clock.now()) + 1;
      // Counts the prompts as they are answered. A handicap of -12 is typed as "-", "1", "2" and
      // Enter, all at the same millisecond; the warhead is one digit without Enter.
      switch (answers_++) {
        case 0:
          for (char c : std::to_string(config_.handicap)) typeAt(ms, charToken(c));
          typeAt(ms, "Enter");
          return;
        case 1:
          typeAt(ms, charToken(static_cast<char>('0' + config_.warhead)));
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
  // Tested before framesLeft_, so the step that plays the last frame allowed also reports the
  // truncation. With a limit of 100, frames 0 to 99 get an action and the call after them stops
  // here.
  if (frame_ >= config_.maxFrames) {
    truncated_ = true;
    pause();
  }
  // The pause comes before action_ and replay_ are read, because the caller sets them while the
  // run stands here.
  if (framesLeft_ == 0) pause();
  int action = action_;
  if (replay_ != nullptr) {
    const auto at = static_cast<std::size_t>(frame_);
    action = at < replay_->size() ? (*replay_)[at] : int{kNoop};
  } else if (config_.sticky > 0 && static_cast<double>(next() >> 11) * 0x1.0p-53 < config_.sticky) {
    // The top 53 bits scaled by 2^-53 give a number from 0 up to but not including 1, so a chance
    // of 1 repeats every time. A chance of 0 draws nothing and leaves the generator where it was.
    action = lastKey_;
  }
  // The action as played, not as asked for, so a repeated one can be repeated again. keys_ takes
  // the same value, one byte a frame with no-ops included, and a replay therefore needs no chance
  // draws.
  lastKey_ = action;
  keys_.push_back(static_cast<std::uint8_t>(action));
  // The last whole millisecond at or before now: the key is in the queue at once, as it would be
  // had a script typed it then.
  if (action != kNoop) {
    const std::int64_t ms = msFromCycles(platform_->clock.now());
    platform_->keyQueue.schedule(cyclesFromMs(ms), actionKeys()[static_cast<std::size_t>(action)]);
    typed_.push_back({ms, kActionTokens[static_cast<std::size_t>(action)]});
  }
  --framesLeft_;
  ++frame_;
}

void Environment::onOutcome(bool victory) {
  phase_ = Phase::Ended;
  terminated_ = true;
  victory_ = victory;
}

void Environment::runFrames(std::int64_t frames) {
  // Set before the resume, since onFrame reads it as soon as the run goes on. The run may come
  // back sooner, at the frame limit or when the game ends.
  framesLeft_ = frames;
  run_->resume();
  if (phase_ == Phase::Finished) {
    phase_ = Phase::None;
    throw std::runtime_error("the program stopped: " + stopped_);
  }
}

StepResult Environment::step(int action, const std::function<bool()>& goOn) {
  if (phase_ == Phase::None) throw std::logic_error("call reset() before step()");
  if (over()) throw std::logic_error("the episode is over: call reset()");
  if (action < 0 || action >= kActionCount) {
    throw std::invalid_argument(
        fmt::format("action {} is not one of 0 to {}", action, kActionCount - 1));
  }
  const Real before = state().score;
  // The cities are counted only when a loss costs something.
  const bool penalised = config_.cityPenalty != 0;
  const int citiesBefore = penalised ? citiesStanding() : 0;
  // The list covers one step; what the opening added stays readable until the first step.
  events_.clear();
  action_ = action;
  std::int64_t left = config_.frameSkip;
  while (left > 0) {
    // Without goOn the whole skip runs in one resume. With it the frames go in chunks: if a chunk
    // were 100, a skip of 250 would run as 100, 100 and 50, with goOn asked after the first two.
    // An interruption leaves the run paused at a frame, with the frames already played kept.
    const std::int64_t now = goOn ? std::min(left, kChunkFrames) : left;
    runFrames(now);
    left -= now;
    if (over()) break;
    if (left > 0 && !goOn()) throw Interrupted{};
  }
  const double reward = static_cast<double>(state().score - before);
  if (!penalised) return {reward, terminated_, truncated_};
  // With a penalty of 50, a step that gains 25 points and loses two cities returns 25 - 100 = -75.
  const int lost = citiesBefore - citiesStanding();
  return {reward - config_.cityPenalty * lost, terminated_, truncated_};
}

namespace {

// The state's bytes: a tag, then fixed-width little-endian numbers, then the keys.
constexpr std::string_view kStateTag = "skyward-state-1";

// Callers name T outright, so the width written does not follow the member's type. The bytes are
// copied in the host's order, so the little-endian layout depends on a little-endian host.
template <typename T>
void put(std::string& out, T v) {
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.append(b, sizeof(T));
}

template <typename T>
T take(const std::string& in, std::size_t& at) {
  // The position never passes the end, so the unsigned subtraction cannot wrap. The copy below
  // also copes with numbers that are not aligned: the first starts at byte 15, after the tag.
  if (in.size() - at < sizeof(T)) throw std::invalid_argument("the state is cut short");
  T v;
  std::memcpy(&v, in.data() + at, sizeof(T));
  at += sizeof(T);
  return v;
}

}  // namespace

// Stores no game memory, only what is needed to play the game again: the start time, the game seed
// and every key. That is 71 bytes plus one for each frame played.
std::string Environment::saveState() const {
  if (phase_ == Phase::None) throw std::logic_error("call reset() first");
  std::string out(kStateTag);
  put<std::int32_t>(out, config_.handicap);
  put<std::int32_t>(out, config_.warhead);
  put<std::int64_t>(out, config_.maxFrames);
  put<std::int32_t>(out, clock_.hours);
  put<std::int32_t>(out, clock_.minutes);
  put<std::int32_t>(out, clock_.seconds);
  put<std::int32_t>(out, clock_.hundredths);
  // -1 stands for no game seed imposed, as real ones start at 0.
  put<std::int32_t>(out, gameSeed_.value_or(-1));
  put<std::uint64_t>(out, rng_);
  put<std::int32_t>(out, lastKey_);
  put<std::uint64_t>(out, keys_.size());
  out.append(reinterpret_cast<const char*>(keys_.data()), keys_.size());
  return out;
}

void Environment::restoreState(const std::string& in) {
  if (in.compare(0, kStateTag.size(), kStateTag) != 0) {
    throw std::invalid_argument("these bytes are not a saved state of the game");
  }
  std::size_t at = kStateTag.size();
  const auto handicap = take<std::int32_t>(in, at);
  const auto warhead = take<std::int32_t>(in, at);
  const auto maxFrames = take<std::int64_t>(in, at);
  // Only settings that shape the replayed game must match. The frame skip, sticky chance and city
  // penalty may differ, as the stored keys are those already played.
  if (handicap != config_.handicap || warhead != config_.warhead ||
      maxFrames != config_.maxFrames) {
    throw std::invalid_argument(fmt::format(
        "the state was saved with handicap {}, warhead {}, max_frames {}; this environment has "
        "{}, {}, {}",
        handicap, warhead, maxFrames, config_.handicap, config_.warhead, config_.maxFrames));
  }
  TimeOfDay clock;
  clock.hours = take<std::int32_t>(in, at);
  clock.minutes = take<std::int32_t>(in, at);
  clock.seconds = take<std::int32_t>(in, at);
  clock.hundredths = take<std::int32_t>(in, at);
  const auto gameSeed = take<std::int32_t>(in, at);
  const auto rng = take<std::uint64_t>(in, at);
  const auto lastKey = take<std::int32_t>(in, at);
  const auto count = take<std::uint64_t>(in, at);
  const bool clockOk = clock.hours >= 0 && clock.hours < 24 && clock.minutes >= 0 &&
                       clock.minutes < 60 && clock.seconds >= 0 && clock.seconds < 60 &&
                       clock.hundredths >= 0 && clock.hundredths < 100;
  // The count must equal the bytes that remain, so both missing and surplus bytes are refused. All
  // checks come before startRun, and a rejected state leaves the present episode untouched.
  if (!clockOk || gameSeed < -1 || gameSeed > 65535 || lastKey < 0 || lastKey >= kActionCount ||
      count != in.size() - at || count > static_cast<std::uint64_t>(maxFrames)) {
    throw std::invalid_argument("the saved state is damaged");
  }
  std::vector<std::uint8_t> keys(in.begin() + static_cast<std::ptrdiff_t>(at), in.end());
  for (std::uint8_t k : keys) {
    if (k >= kActionCount) throw std::invalid_argument("the saved state is damaged");
  }
  // Set before startRun, because gameStart reads it during the opening.
  gameSeed_ = gameSeed < 0 ? std::nullopt : std::optional<int>(gameSeed);
  startRun(clock);
  // Points at a local vector, so it is cleared on both ways out below. Setting it after startRun
  // is in time, as the run is paused in onFrame ahead of the line that reads it.
  replay_ = &keys;
  try {
    // From the first frame of the battle, where the new run stands.
    if (!keys.empty()) runFrames(static_cast<std::int64_t>(keys.size()));
  } catch (...) {
    replay_ = nullptr;
    throw;
  }
  replay_ = nullptr;
  if (frame_ != static_cast<std::int64_t>(keys.size())) {
    throw std::invalid_argument("the saved state is damaged: its game ended before its last frame");
  }
  // The replay draws nothing from the generator, so its saved position is put back here for the
  // sticky draws and resets to come.
  rng_ = rng;
  seeded_ = true;
  lastKey_ = lastKey;
  // The replay's events belong to no step. The event log and the typed keys keep theirs, so both
  // still cover the episode from its start.
  events_.clear();
}

// Writes without a bound, so the caller must provide room for 12 values, 7 for each missile slot,
// 1 for each city and 1 for the key queue. The order is the layout that readers depend on.
void Environment::stateVector(float* out) const {
  const GameState& s = state();
  auto put1 = [&out](double v) {
    *out++ = static_cast<float>(std::clamp(v, -double{kStateBound}, double{kStateBound}));
  };
  // Missile offsets are taken from the aim plus 10 on both axes: with aimX 150, a missile at x 224
  // gives (224 - 160) / 320 = 0.2.
  const double burstX = s.aimX + 10, burstY = s.aimY + 10;
  put1(s.aimX / 320.0);
  put1(s.aimY / 200.0);
  put1(s.burstActive != 0 ? 1 : 0);
  put1(s.burstX / 320.0);
  put1(s.burstY / 200.0);
  put1(s.burstRadius / 10.0);
  put1(s.launchRequested != 0 ? 1 : 0);
  // Handicap 3 with a counter of 2 gives 2 / 4 = 0.5. Negative handicaps give 1, which also avoids
  // dividing by zero at -1.
  put1(s.handicap >= 0 ? s.paceCounter / (s.handicap + 1.0) : 1.0);
  put1(std::clamp(s.handicap, Integer{0}, Integer{20}) / 20.0);
  put1(s.warheadSize / 9.0);
  put1(s.launchesLeft / 16.0);
  put1(s.mirvState == MirvArmed ? 1 : s.mirvState == MirvPending ? 0.5 : 0);
  for (const EnemyMissile& m : s.missiles) {
    // Two flags for three cases: a slot neither in flight nor waiting has both at 0.
    put1(static_cast<int>(m.state) == SlotInFlight ? 1 : 0);
    put1(static_cast<int>(m.state) == SlotWaiting ? 1 : 0);
    put1(m.x / 320.0);
    put1(m.y / 200.0);
    put1(m.dx / 4.0);
    put1((m.x - burstX) / 320.0);
    put1((m.y - burstY) / 200.0);
  }
  for (const City& c : s.cities) put1(c.alive != 0 ? 1 : 0);
  put1(platform_->keyQueue.size() / 16.0);
}

const std::uint8_t* Environment::pixels() const {
  return &display().pixels[0][0];
}

const Display& Environment::display() const {
  if (!platform_) throw std::logic_error("call reset() first");
  return platform_->screen.display();
}

const GameState& Environment::state() const {
  // The pointer is set by onFrame and cleared by stopRun, so it is null until a run has reached
  // its first frame.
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
  // The opening's answers are in typed_ as well, so the script holds every key from the program's
  // start.
  std::string out = recordingHeader(clock_, 1.0);
  for (const auto& t : typed_) out += fmt::format("{} {}\n", t.ms, t.token);
  return out;
}

}  // namespace skyward::agent
