// Many environments on a pool of threads: games sent go round a ring, each taken by the first
// thread free, and come back in the order they finish.
#include "agent/batch.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <numeric>
#include <string>
#include <utility>

#include "platform/render.h"

namespace skyward::agent {

std::size_t obsBytes(ObsType type) {
  switch (type) {
    case ObsType::Screen:
    case ObsType::Gray:
      return Batch::kScreenBytes;
    case ObsType::Rgb:
      return Batch::kScreenBytes * 3;
    case ObsType::State:
      return sizeof(float) * kStateSize;
  }
  return 0;
}

void writeObs(const Environment& env, ObsType type, std::uint8_t* out) {
  switch (type) {
    case ObsType::Screen:
      std::memcpy(out, env.pixels(), Batch::kScreenBytes);
      return;
    case ObsType::Rgb: {
      const Image image = render(env.display(), env.font());
      std::memcpy(out, image.rgb.data(), std::min(image.rgb.size(), Batch::kScreenBytes * 3));
      return;
    }
    case ObsType::State: {
      float v[kStateSize];
      env.stateVector(v);
      std::memcpy(out, v, sizeof v);
      return;
    }
    case ObsType::Gray: {
      // The weights and the rounding down of gymnasium.wrappers.GrayscaleObservation, summed in
      // its order, so that the two give the same bytes.
      const Image image = render(env.display(), env.font());
      const std::size_t n = std::min(image.rgb.size() / 3, Batch::kScreenBytes);
      for (std::size_t k = 0; k < n; ++k) {
        const double v = 0.2125 * image.rgb[3 * k] + 0.7154 * image.rgb[3 * k + 1] +
                         0.0721 * image.rgb[3 * k + 2];
        out[k] = static_cast<std::uint8_t>(v);
      }
      return;
    }
  }
}

// The machine's threads: those this process may run on.
int Batch::machineThreads() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {

// Memory the system could still give, from /proc/meminfo (none known: no limit).
std::optional<std::uint64_t> availableBytes() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t kb = 0;
  std::string unit;
  while (in >> key >> kb) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return kb * 1024;
  }
  return std::nullopt;
}

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// How long a thread with nothing to do looks for work before it sleeps: about the time between
// two steps of a caller that steps the batch in a loop (the caller's own work between them), so
// that a batch stepped without a pause keeps its threads awake, and one that waits for a learner
// leaves the cores to others within a few tens of microseconds.
constexpr auto kSpin = std::chrono::microseconds(50);

// Spins for ready() for at most kSpin, never giving up the core (a thread that yields comes
// back only when the scheduler pleases). False when ready() still does not hold: the caller
// then sleeps until it is woken.
template <typename F>
bool spinUntil(F ready) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (int i = 0;; ++i) {
    if (ready()) return true;
    pause();
    if ((i & 15) == 15 && Clock::now() - start > kSpin) return ready();
  }
}

}  // namespace

std::size_t Batch::bytesPerGame(ObsType obs, bool spare) {
  // Measured: a game's run takes about 180 KB of the system (its stack as far as it is used, the
  // keyboard's queue, the text screen's tables) besides the environment itself.
  constexpr std::size_t kRun = 192 * 1024;
  const std::size_t environment = sizeof(std::optional<Environment>) + kRun;
  return (spare ? 2 : 1) * environment + sizeof(Slot) + 2 * obsBytes(obs);
}

Batch::Batch(int count, int threads, const Config& config, std::shared_ptr<const Font> font,
             ObsType obs, Autoreset autoreset, bool screensInPlace)
    : count_(count), config_(config), obs_(obs), autoreset_(autoreset), spares_(!screensInPlace) {
  if (count < 1) throw std::invalid_argument(fmt::format("{} environments: 1 or more", count));
  const int machine = machineThreads();
  if (threads < 1 || threads > machine) {
    throw std::invalid_argument(
        fmt::format("threads {} is out of range: 1 to the machine's {} threads", threads, machine));
  }
  threads = std::min(threads, count);
  checkConfig(config);
  if (!font) throw std::invalid_argument("the environment needs a font");
  const auto need = static_cast<std::uint64_t>(count) * bytesPerGame(obs, spares_);
  if (const auto free = availableBytes(); free && need > *free / 10 * 8) {
    throw OutOfMemory(
        fmt::format("{} games need about {:.1f} GB and the system has {:.1f} GB free: use fewer",
                    count, static_cast<double>(need) / 1e9, static_cast<double>(*free) / 1e9));
  }
  const auto n = static_cast<std::size_t>(count);
  store_ = std::make_unique<std::optional<Environment>[]>(n);
  slots_.resize(n);
  if (obs != ObsType::Screen) obsStore_.resize(n * obsBytes(obs));
  for (std::size_t i = 0; i < n; ++i) {
    envs_.push_back(&store_[i].emplace(config, font));
    if (obs != ObsType::Screen) slots_[i].obs = obsStore_.data() + i * obsBytes(obs);
    if (autoreset == Autoreset::SameStep) slots_[i].finalObs.resize(obsBytes(obs));
  }
  if (spares_) {
    spareStore_ = std::make_unique<std::optional<Environment>[]>(n);
    for (std::size_t i = 0; i < n; ++i) spareEnvs_.push_back(&spareStore_[i].emplace(config, font));
    spareState_ = std::make_unique<std::atomic<int>[]>(n);
    spareFrom_.resize(n);
    spareFailed_.resize(n);
  }
  briefs_.resize(n);
  standing_.assign(n, kNotStarted);
  marks_.assign(n, 0);
  stepOrder_.resize(n);
  std::iota(stepOrder_.begin(), stepOrder_.end(), 0);
  shareCount_ = threads;
  shares_ = std::make_unique<Share[]>(static_cast<std::size_t>(threads));
  for (int w = 0; w < threads; ++w) {
    Share& share = shares_[static_cast<std::size_t>(w)];
    share.begin = count * w / threads;
    share.end = count * (w + 1) / threads;
    share.next = share.end;
  }
  // A piece is about a quarter of a thread's share, so that a slow game is made up for.
  stepPiece_ = std::clamp(count / (threads * 4), 1, 64);
  tasks_ = std::make_unique<std::atomic<int>[]>(n);
  longSteps_ = config.frameSkip > Environment::kChunkFrames;
  // Each thread takes about a quarter of its share of a whole batch at a time.
  claim_ = static_cast<std::uint64_t>(std::clamp(count / (threads * 4), 1, kClaim));
  doneIds_.resize(n);
  doneSeq_ = std::make_unique<std::atomic<std::uint64_t>[]>(n);
  for (int w = 1; w < threads; ++w) workers_.emplace_back([this, w] { work(w); });
}

Batch::~Batch() {
  stop_ = true;
  taskSignal_.fetch_add(1);
  taskSignal_.notify_all();
  for (auto& t : workers_) t.join();
}

const std::uint8_t* Batch::obs(int i) const {
  return obs_ == ObsType::Screen ? env(i).pixels() : slot(i).obs;
}

std::ptrdiff_t Batch::obsStride() const {
  return obs_ == ObsType::Screen ? screenStride() : static_cast<std::ptrdiff_t>(obsBytes(obs_));
}

std::ptrdiff_t Batch::screenStride() const {
  if (spares_)
    throw std::logic_error("the games' screens change places: make the batch with them in place");
  if (count_ < 2) return 0;
  return env(1).pixels() - env(0).pixels();
}

void Batch::queueSpare(int i) {
  const auto k = static_cast<std::size_t>(i);
  spareFrom_[k] = env(i).generator();
  spareState_[k].store(kQueued, std::memory_order_release);
  sparesQueued_.fetch_add(1, std::memory_order_release);
}

void Batch::dropSpare(int i) {
  const auto k = static_cast<std::size_t>(i);
  int state = kQueued;
  if (spareState_[k].compare_exchange_strong(state, kNoSpare)) {
    sparesQueued_.fetch_sub(1);
    return;
  }
  while (state == kPreparing) {
    pause();
    state = spareState_[k].load(std::memory_order_acquire);
  }
  spareState_[k].store(kNoSpare, std::memory_order_relaxed);
  spareFailed_[k] = nullptr;
}

void Batch::prepareSpare(std::size_t k) {
  try {
    spareEnvs_[k]->resetFrom(spareFrom_[k]);
  } catch (...) {
    spareFailed_[k] = std::current_exception();
  }
  spareState_[k].store(kReady, std::memory_order_release);
}

bool Batch::runSpare(int self) {
  if (!spares_ || sparesQueued_.load(std::memory_order_acquire) <= 0) return false;
  // The thread's own share first: the spare then starts in the cache of the thread that will
  // step it.
  const int from = shares_[static_cast<std::size_t>(self)].begin;
  for (int j = 0; j < count_; ++j) {
    const int i = (from + j) % count_;
    const auto k = static_cast<std::size_t>(i);
    int state = kQueued;
    if (spareState_[k].load(std::memory_order_relaxed) != kQueued ||
        !spareState_[k].compare_exchange_strong(state, kPreparing)) {
      continue;
    }
    sparesQueued_.fetch_sub(1);
    prepareSpare(k);
    return true;
  }
  return false;
}

void Batch::startAgain(int i) {
  const auto k = static_cast<std::size_t>(i);
  if (spares_) {
    int state = kQueued;
    if (spareState_[k].compare_exchange_strong(state, kPreparing)) {
      // Not begun yet: begun here, as the game's own start would be.
      sparesQueued_.fetch_sub(1);
      prepareSpare(k);
      state = kReady;
    }
    if (state != kNoSpare) {
      while (state == kPreparing) {
        pause();
        state = spareState_[k].load(std::memory_order_acquire);
      }
      spareState_[k].store(kNoSpare, std::memory_order_relaxed);
      if (auto failed = std::exchange(spareFailed_[k], nullptr)) std::rethrow_exception(failed);
      std::swap(envs_[k], spareEnvs_[k]);
      if (config_.sticky == 0) queueSpare(i);
      return;
    }
  }
  env(i).reset();
  if (spares_ && config_.sticky == 0) queueSpare(i);
}

void Batch::run(int i) {
  Slot& s = slot(i);
  try {
    s.ended = false;
    bool started = true;
    if (s.action < 0) {
      if (spares_) dropSpare(i);
      env(i).reset(s.seed, s.gameSeed);
      // Without sticky actions the generator stands still until the next start: the spare can
      // begin the next episode at once.
      if (spares_ && config_.sticky == 0) queueSpare(i);
      s.resetNext = false;
      s.result = {};
    } else if (s.resetNext) {
      startAgain(i);
      s.resetNext = false;
      s.result = {};
    } else {
      started = false;
      Environment& e = env(i);
      if (longSteps_) {
        s.result = e.step(s.action, [this] { return goOn(); });
      } else {
        s.result = e.step(s.action);
      }
      if (e.over()) {
        s.ended = true;
        s.final = {e.frame(),     e.score(), e.citiesStanding(), e.victory(),
                   e.truncated(), e.ms(),    e.events()};
        // With sticky actions the generator is known only now.
        if (spares_ && config_.sticky != 0) queueSpare(i);
        if (autoreset_ == Autoreset::SameStep) {
          writeObs(e, obs_, s.finalObs.data());
          startAgain(i);
          started = true;
        } else if (autoreset_ == Autoreset::NextStep) {
          s.resetNext = true;
        }
      }
    }
    const Environment& e = env(i);
    if (obs_ != ObsType::Screen) writeObs(e, obs_, s.obs);
    if (s.out != nullptr) std::memcpy(s.out, obs(i), obsBytes(obs_));
    s.out = nullptr;
    Brief& b = briefs_[static_cast<std::size_t>(i)];
    b = {s.result.reward,
         static_cast<double>(e.score()),
         e.frame(),
         e.citiesStanding(),
         s.result.terminated,
         s.result.truncated,
         s.ended,
         started,
         !e.events().empty(),
         e.ms()};
  } catch (...) {
    s.failed = std::current_exception();
    s.out = nullptr;
    anyFailed_.store(true, std::memory_order_relaxed);
  }
  const std::uint8_t standing = s.resetNext ? kRestarts : (env(i).ready() ? kPlaying : kNotStarted);
  // Written only when it changes: the other games on its line are stepped on other threads.
  if (standing_[static_cast<std::size_t>(i)] != standing) {
    standing_[static_cast<std::size_t>(i)] = standing;
  }
  const Brief& b = briefs_[static_cast<std::size_t>(i)];
  const auto mark = static_cast<std::uint8_t>((b.events ? kEvents : 0) | (b.ended ? kEnded : 0) |
                                              (b.started ? kStarted : 0));
  if (marks_[static_cast<std::size_t>(i)] != mark) marks_[static_cast<std::size_t>(i)] = mark;
}

bool Batch::runOne() {
  // A few games at a time, so that the threads meet less often on the ring's ends.
  const auto n = static_cast<std::uint64_t>(count_);
  std::uint64_t h = taskHead_.load();
  int taken[kClaim];
  std::uint64_t k = 0;
  for (;;) {
    const std::uint64_t tail = taskTail_.load();
    if (h >= tail) return false;
    k = std::min<std::uint64_t>({tail - h, claim_, kClaim});
    for (std::uint64_t j = 0; j < k; ++j) {
      taken[j] = tasks_[(h + j) % n].load(std::memory_order_relaxed);
    }
    if (taskHead_.compare_exchange_weak(h, h + k)) break;
  }
  for (std::uint64_t j = 0; j < k; ++j) run(taken[j]);
  const std::uint64_t d = doneTail_.fetch_add(k);
  for (std::uint64_t j = 0; j < k; ++j) {
    const std::size_t at = (d + j) % n;
    doneIds_[at] = taken[j];
    doneSeq_[at].store(d + j + 1);
  }
  doneSignal_.fetch_add(1);
  if (callerSleeps_.load()) doneSignal_.notify_one();
  return true;
}

void Batch::output(int i) {
  const Brief& b = briefs_[static_cast<std::size_t>(i)];
  const StepOutputs& o = stepOutputs_;
  if (o.reward != nullptr) o.reward[i] = b.reward;
  if (o.terminated != nullptr) o.terminated[i] = b.terminated;
  if (o.truncated != nullptr) o.truncated[i] = b.truncated;
  if (o.frame != nullptr) o.frame[i] = b.frame;
  if (o.score != nullptr) o.score[i] = b.score;
  if (o.cities != nullptr) o.cities[i] = b.cities;
  if (o.ms != nullptr) o.ms[i] = b.ms;
}

bool Batch::runStep(int self) {
  if (!stepOpen_.load(std::memory_order_acquire)) return false;
  // The games done are counted down once, when no piece is left: a count that every thread
  // took down at every piece would be a line passed from core to core sixty times a step. The
  // step cannot end (nor the next begin) before this thread has counted its games.
  int done = 0;
  for (int j = 0; j < shareCount_; ++j) {
    Share& share = shares_[static_cast<std::size_t>((self + j) % shareCount_)];
    while (share.next.load(std::memory_order_relaxed) < share.end) {
      const int from = share.next.fetch_add(stepPiece_);
      if (from >= share.end) break;
      const int to = std::min(share.end, from + stepPiece_);
      for (int k = from; k < to; ++k) {
        const int i = stepOrder_[static_cast<std::size_t>(k)];
        Slot& game = slot(i);
        game.action = stepActions_[i];
        game.out =
            stepObs_ == nullptr ? nullptr : stepObs_ + obsBytes(obs_) * static_cast<std::size_t>(i);
        run(i);
        output(i);
      }
      done += to - from;
    }
  }
  if (done == 0) return false;
  if (stepLeft_.fetch_sub(done) == done && callerSleeps_.load()) stepLeft_.notify_one();
  return true;
}

void Batch::work(int self) {
  // The step in which this thread last found every piece taken: it looks again only in the next,
  // so that threads with nothing left do not keep reading the lines the others are taking
  // pieces from.
  std::uint64_t searched = 0;
  while (!stop_.load()) {
    const std::uint64_t epoch = stepEpoch_.load(std::memory_order_acquire);
    if (epoch != searched) {
      if (runStep(self)) continue;
      searched = epoch;
    }
    if (runOne() || runSpare(self)) continue;
    auto ready = [&] {
      return stop_.load() || taskHead_.load() < taskTail_.load() ||
             stepEpoch_.load(std::memory_order_relaxed) != searched ||
             sparesQueued_.load(std::memory_order_relaxed) > 0;
    };
    if (spinUntil(ready)) continue;
    ++sleepers_;
    const std::uint32_t seen = taskSignal_.load();
    if (!ready()) taskSignal_.wait(seen);
    --sleepers_;
  }
}

void Batch::push(const int* ids, int k) {
  const std::uint64_t tail = taskTail_.load();
  for (int j = 0; j < k; ++j) {
    tasks_[(tail + static_cast<std::uint64_t>(j)) % static_cast<std::uint64_t>(count_)].store(
        ids[j], std::memory_order_relaxed);
  }
  taskTail_.store(tail + static_cast<std::uint64_t>(k));
  inFlight_ += k;
  taskSignal_.fetch_add(1);
  if (sleepers_.load() > 0) taskSignal_.notify_all();
}

bool Batch::goOn() {
  // With no thread but the caller's, the caller plays the long steps itself and asks about the
  // interruptions between their chunks, as it asks while it waits.
  if (workers_.empty() && interrupted_ && !cancel_) {
    const auto now = std::chrono::steady_clock::now();
    if (now - asked_ > std::chrono::milliseconds(50)) {
      asked_ = now;
      if (interrupted_()) cancel_ = true;
    }
  }
  return !cancel_.load(std::memory_order_relaxed);
}

int Batch::recv(int* ids, int want, int max) {
  want = std::min(want, inFlight_);
  // Games done in a row from the head of the ring (counted on from the last look).
  auto doneCount = [&] {
    while (doneReady_ < static_cast<std::uint64_t>(count_) &&
           doneSeq_[(doneHead_ + doneReady_) % static_cast<std::uint64_t>(count_)].load() ==
               doneHead_ + doneReady_ + 1) {
      ++doneReady_;
    }
    return doneReady_;
  };
  using Clock = std::chrono::steady_clock;
  auto asked = Clock::now();
  while (doneCount() < static_cast<std::uint64_t>(want)) {
    if (longSteps_ && !workers_.empty()) {
      // Long steps: the caller only waits, and hears the interruptions it is asked about.
      if (interrupted_ && !cancel_ && Clock::now() - asked > std::chrono::milliseconds(50)) {
        asked = Clock::now();
        if (interrupted_()) cancel_ = true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      continue;
    }
    if (runOne()) continue;
    auto ready = [&] {
      return doneCount() >= static_cast<std::uint64_t>(want) || taskHead_.load() < taskTail_.load();
    };
    if (spinUntil(ready)) continue;
    callerSleeps_ = true;
    const std::uint32_t seen = doneSignal_.load();
    if (!ready()) doneSignal_.wait(seen);
    callerSleeps_ = false;
  }
  const int got =
      static_cast<int>(std::min<std::uint64_t>(doneCount(), static_cast<std::uint64_t>(max)));
  std::exception_ptr failed;
  for (int j = 0; j < got; ++j) {
    const int i = doneIds_[doneHead_ % static_cast<std::uint64_t>(count_)];
    ++doneHead_;
    --doneReady_;
    ids[j] = i;
    Slot& s = slot(i);
    s.sent = false;
    s.out = nullptr;
    if (s.failed && !failed) failed = s.failed;
    s.failed = nullptr;
  }
  inFlight_ -= got;
  if (inFlight_ == 0) cancel_ = false;
  if (failed) std::rethrow_exception(failed);
  return got;
}

void Batch::rethrowFailure() {
  // Read before it is written: an exchange at every step would take the line from the threads.
  if (!anyFailed_.load(std::memory_order_relaxed) || !anyFailed_.exchange(false)) return;
  std::exception_ptr failed;
  for (int i = 0; i < count_; ++i) {
    Slot& s = slot(i);
    if (s.failed && !failed) failed = s.failed;
    s.failed = nullptr;
  }
  if (failed) std::rethrow_exception(failed);
}

void Batch::waitAll() {
  std::vector<int> ids(static_cast<std::size_t>(count_));
  std::exception_ptr failed;
  while (inFlight_ > 0) {
    try {
      recv(ids.data(), inFlight_, count_);
    } catch (...) {
      if (!failed) failed = std::current_exception();
    }
  }
  if (failed) std::rethrow_exception(failed);
}

void Batch::send(const int* ids, const int* actions, int k) {
  if (stepBegun_) throw std::logic_error("finish the step begun before sending games");
  if (k < 0 || k > count_) throw std::invalid_argument(fmt::format("{} games sent", k));
  std::vector<bool> seen(static_cast<std::size_t>(count_));
  for (int j = 0; j < k; ++j) {
    const int i = ids[j];
    if (i < 0 || i >= count_) {
      throw std::invalid_argument(fmt::format("game {} is not one of 0 to {}", i, count_ - 1));
    }
    if (slot(i).sent || seen[static_cast<std::size_t>(i)]) {
      throw std::invalid_argument(fmt::format("game {} was sent already and not yet received", i));
    }
    seen[static_cast<std::size_t>(i)] = true;
    if (actions[j] < 0 || actions[j] >= kActionCount) {
      throw std::invalid_argument(fmt::format("action {} of game {} is not one of 0 to {}",
                                              actions[j], i, kActionCount - 1));
    }
    if (standing_[static_cast<std::size_t>(i)] == kNotStarted) {
      throw std::invalid_argument(fmt::format("game {} has not been reset", i));
    }
  }
  for (int j = 0; j < k; ++j) {
    Slot& s = slot(ids[j]);
    s.action = actions[j];
    s.sent = true;
  }
  push(ids, k);
}

void Batch::reset(const std::vector<int>& idsIn,
                  const std::vector<std::optional<std::uint64_t>>& seeds,
                  const std::vector<std::optional<int>>& gameSeeds) {
  if (inFlight_ > 0) throw std::logic_error("receive the games sent before a reset");
  if (stepBegun_) throw std::logic_error("finish the step begun before a reset");
  std::vector<int> ids = idsIn;
  if (ids.empty()) {
    for (int i = 0; i < count_; ++i) ids.push_back(i);
  }
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const int i = ids[k];
    if (i < 0 || i >= count_) {
      throw std::invalid_argument(fmt::format("game {} is not one of 0 to {}", i, count_ - 1));
    }
    const auto g = k < gameSeeds.size() ? gameSeeds[k] : std::nullopt;
    if (g && (*g < 0 || *g > 65535)) {
      throw std::invalid_argument(fmt::format("game_seed {} is not one of 0 to 65535", *g));
    }
  }
  for (std::size_t k = 0; k < ids.size(); ++k) {
    Slot& s = slot(ids[k]);
    s.action = -1;
    s.seed = k < seeds.size() ? seeds[k] : std::nullopt;
    s.gameSeed = k < gameSeeds.size() ? gameSeeds[k] : std::nullopt;
    s.sent = true;
  }
  push(ids.data(), static_cast<int>(ids.size()));
  waitAll();
}

void Batch::reset(std::optional<std::uint64_t> seed, std::uint8_t* obs) {
  std::vector<std::optional<std::uint64_t>> seeds(static_cast<std::size_t>(count_));
  for (int i = 0; i < count_; ++i) {
    if (seed) seeds[static_cast<std::size_t>(i)] = *seed + static_cast<std::uint64_t>(i);
  }
  reset({}, seeds, {});
  if (obs != nullptr) {
    for (int i = 0; i < count_; ++i) {
      std::memcpy(obs + obsBytes(obs_) * static_cast<std::size_t>(i), this->obs(i), obsBytes(obs_));
    }
  }
}

void Batch::step(const int* actions, std::uint8_t* obs, const StepOutputs& outputs) {
  beginStep(actions, obs, outputs);
  finishStep();
}

void Batch::beginStep(const int* actions, std::uint8_t* obs, const StepOutputs& outputs) {
  if (stepBegun_) throw std::logic_error("finish the step begun before another");
  if (inFlight_ > 0) throw std::logic_error("receive the games sent before a step");
  // Checked first, so that a bad action leaves every game where it was. The caller reads only
  // arrays of its own here: a look into each game would fetch its memory from another core.
  for (int i = 0; i < count_; ++i) {
    if (actions[i] < 0 || actions[i] >= kActionCount) {
      throw std::invalid_argument(fmt::format("action {} of environment {} is not one of 0 to {}",
                                              actions[i], i, kActionCount - 1));
    }
  }
  for (int i = 0; i < count_; ++i) {
    if (standing_[static_cast<std::size_t>(i)] == kNotStarted) {
      throw std::invalid_argument(fmt::format("game {} has not been reset", i));
    }
  }
  // Without spares, the games that start again go first in each share: a start draws the whole
  // opening and takes as long as a hundred steps, so begun last it would hold up the batch. With
  // spares a start costs no more than a step, and the games keep their own order.
  if (!spares_) {
    for (int w = 0; w < shareCount_; ++w) {
      const Share& share = shares_[static_cast<std::size_t>(w)];
      auto at = stepOrder_.begin() + share.begin;
      for (int i = share.begin; i < share.end; ++i) {
        if (standing_[static_cast<std::size_t>(i)] == kRestarts) *at++ = i;
      }
      for (int i = share.begin; i < share.end; ++i) {
        if (standing_[static_cast<std::size_t>(i)] != kRestarts) *at++ = i;
      }
    }
  }
  if (longSteps_) {
    // Long steps go round the ring: the caller waits without playing and hears interruptions.
    std::vector<int> ordered(static_cast<std::size_t>(count_));
    for (int i = 0; i < count_; ++i) {
      ordered[static_cast<std::size_t>(i)] = actions[stepOrder_[static_cast<std::size_t>(i)]];
    }
    if (obs != nullptr) {
      for (int i = 0; i < count_; ++i) {
        slot(i).out = obs + obsBytes(obs_) * static_cast<std::size_t>(i);
      }
    }
    send(stepOrder_.data(), ordered.data(), count_);
    // The outputs are written once all are back, in finishStep.
    stepOutputs_ = outputs;
    stepBegun_ = true;
    return;
  }
  // Every game at once: the threads take pieces of their shares, then of the others', and only
  // the last piece done tells the caller.
  stepActions_ = actions;
  stepObs_ = obs;
  stepOutputs_ = outputs;
  stepBegun_ = true;
  // Released, not sequentially consistent: a store of that kind waits for its line to come from
  // the core that took the share's last piece, one store after another, while every game waits.
  // A thread that takes a piece reads next with a read-modify-write, which reads this store (or
  // a later one) and so sees what was written before it.
  stepLeft_.store(count_, std::memory_order_release);
  for (int w = 0; w < shareCount_; ++w) {
    Share& share = shares_[static_cast<std::size_t>(w)];
    share.next.store(share.begin, std::memory_order_release);
  }
  stepOpen_.store(true, std::memory_order_release);
  stepEpoch_.fetch_add(1, std::memory_order_release);
  taskSignal_.fetch_add(1);
  if (sleepers_.load() > 0) taskSignal_.notify_all();
}

void Batch::finishStep() {
  if (!stepBegun_) throw std::logic_error("no step was begun");
  stepBegun_ = false;
  if (longSteps_) {
    try {
      waitAll();
    } catch (...) {
      stepOutputs_ = {};
      throw;
    }
    for (int i = 0; i < count_; ++i) output(i);
    stepOutputs_ = {};
    return;
  }
  while (runStep(0)) {
  }
  if (!spinUntil([&] { return stepLeft_.load() == 0; })) {
    for (;;) {
      callerSleeps_ = true;
      const int left = stepLeft_.load();
      if (left == 0) break;
      stepLeft_.wait(left);
    }
    callerSleeps_ = false;
  }
  stepOpen_.store(false, std::memory_order_relaxed);
  stepOutputs_ = {};
  rethrowFailure();
}

}  // namespace skyward::agent
