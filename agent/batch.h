// Many environments stepped on a pool of threads, each game on its own: a game is handed out as
// soon as it is sent and handed back as soon as it is done, so one slow game holds up no other.
//
// A game's next episode is made ready in the background: each game has a spare environment, which
// threads with nothing else to do start on the episode the game's own reset would start (the
// generator that picks it is known once the episode under way has begun, or, with sticky actions,
// once it has ended). When the episode ends, the spare takes the game's place and the old
// environment becomes the spare, so a start (the whole opening, as long as a hundred steps) no
// longer holds up the step of every other game. Where the caller reads the games' screens where
// they lie, the environments cannot change places, and each game starts again in its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "agent/environment.h"

namespace skyward::agent {

// What a learner sees of a game after each step.
enum class ObsType {
  Screen,  // 200 x 320 colour numbers 0..3, one byte each
  Rgb,     // 200 x 320 x 3, the picture as the player sees it
  State,   // kStateSize float32 numbers (Environment::stateVector)
  Gray,    // 200 x 320 brightness 0..255 of the picture, weighted as Gymnasium's grayscale is
};
std::size_t obsBytes(ObsType type);
// Writes the observation of the environment's current frame (obsBytes(type) bytes).
void writeObs(const Environment& env, ObsType type, std::uint8_t* out);

// When a game that ended starts again.
enum class Autoreset {
  NextStep,  // the step after the end resets it (its action unused): the end's frame is seen
  SameStep,  // the step that ends it resets it at once; the final observation is kept aside
  Disabled,  // only the caller resets it; a step of a game whose episode ended is refused
};

// Refused because the games would not fit in memory.
struct OutOfMemory : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What an episode came to, for the step that ended it.
struct Final {
  std::int64_t frame = 0;
  Real score = 0;
  int cities = 0;
  bool victory = false;
  bool truncated = false;
  std::int64_t ms = 0;        // the virtual time of the end
  std::vector<Event> events;  // what happened in the step that ended it
};

// Where a step's results go as well, each an array of one item a game (any may be null),
// written by the thread that ran the game, while its results are still in that core's cache.
struct StepOutputs {
  double* reward = nullptr;
  bool* terminated = nullptr;
  bool* truncated = nullptr;
  std::int64_t* frame = nullptr;
  double* score = nullptr;
  std::int64_t* cities = nullptr;
  std::int64_t* ms = nullptr;
};

class Batch {
 public:
  static constexpr std::size_t kScreenBytes = Display::kWidth * Display::kHeight;

  // threads counts the caller, which works while it waits: threads - 1 are started. Refused
  // (std::invalid_argument) beyond the machine's threads; at most one a game is used. The memory
  // the games need is estimated first and refused (OutOfMemory) beyond what the system has free.
  // screensInPlace: the caller reads the screens where they lie (screenStride()), so no game
  // takes a spare.
  Batch(int count, int threads, const Config& config, std::shared_ptr<const Font> font,
        ObsType obs = ObsType::Screen, Autoreset autoreset = Autoreset::NextStep,
        bool screensInPlace = false);
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // The threads this process may run on.
  static int machineThreads();
  // The memory a game of the batch takes, about (its screen, stack, state and observations, and
  // those of its spare).
  static std::size_t bytesPerGame(ObsType obs, bool spare = true);

  int size() const { return count_; }
  int threads() const { return static_cast<int>(workers_.size()) + 1; }
  ObsType obsType() const { return obs_; }
  Environment& env(int i) { return *envs_[static_cast<std::size_t>(i)]; }
  const Environment& env(int i) const { return *envs_[static_cast<std::size_t>(i)]; }

  // Resets the games listed (all of them when ids is empty), seeds[k] and gameSeeds[k] for
  // ids[k] (or game k); waits for them. Refused while games sent are not yet received.
  void reset(const std::vector<int>& ids, const std::vector<std::optional<std::uint64_t>>& seeds,
             const std::vector<std::optional<int>>& gameSeeds);
  // Environment i starts from seed + i; without a seed each goes on with its own generator.
  // Observations go to obs (count of obsBytes) unless it is null.
  void reset(std::optional<std::uint64_t> seed, std::uint8_t* obs);

  // One step of every game, actions[i] for game i (all checked first). Observations go to obs
  // (count of obsBytes, written by the threads) unless it is null.
  void step(const int* actions, std::uint8_t* obs, const StepOutputs& outputs = {});
  // The same in two halves, so that the caller can do work of its own while the threads play:
  // beginStep checks and hands out the step (actions, obs and the outputs' arrays must stay
  // until finishStep), finishStep plays what is left and waits for the rest. Between them the
  // caller may touch nothing of the batch's.
  void beginStep(const int* actions, std::uint8_t* obs, const StepOutputs& outputs = {});
  void finishStep();

  // Hands games ids[0..k) their actions (all checked first: a game not received since it was
  // last sent, an unknown id or action is refused before any is sent).
  void send(const int* ids, const int* actions, int k);
  // Waits until min(want, games in flight) games are done, takes up to max of those done, and
  // writes their ids to ids in the order they finished. Returns how many.
  int recv(int* ids, int want, int max);
  // With steps longer than Environment::kChunkFrames, a caller that waits asks this every 50 ms
  // or so; when it says yes, every game under way stops at its next chunk, and the call that
  // waited throws Environment::Interrupted once all of them are back.
  void whileWaiting(std::function<bool()> interrupted) { interrupted_ = std::move(interrupted); }
  int inFlight() const { return inFlight_; }

  // What a step leaves of each game, side by side for all games (read without touching them).
  struct Brief {
    double reward = 0;
    double score = 0;
    std::int64_t frame = 0;
    int cities = 0;
    bool terminated = false, truncated = false, ended = false;
    bool started = false;  // the game began a new episode in this call (reset or autoreset)
    bool events = false;   // something happened in it (Environment::events() is not empty)
    std::int64_t ms = 0;   // the virtual time of the game's run
  };
  const Brief& brief(int i) const { return briefs_[static_cast<std::size_t>(i)]; }
  // Brief's flags of every game side by side, a byte a game (read without touching the games'
  // briefs, each written by another core): kEvents, kEnded, kStarted.
  enum Mark : std::uint8_t { kEvents = 1, kEnded = 2, kStarted = 4 };
  const std::uint8_t* marks() const { return marks_.data(); }
  // The latest results of game i.
  const StepResult& result(int i) const { return slot(i).result; }
  const Final& final(int i) const { return slot(i).final; }
  bool ended(int i) const { return slot(i).ended; }  // its episode ended in the last step
  // The game's current observation (inside the batch; the screen is the game's own).
  const std::uint8_t* obs(int i) const;
  // In SameStep mode, the last frame of the episode that ended in game i's last step.
  const std::uint8_t* finalObs(int i) const { return slot(i).finalObs.data(); }
  // With screensInPlace, the screens of all games lie at one distance from each other (a view of
  // them all needs no copy): the bytes from game 0's screen to game 1's. Throws std::logic_error
  // otherwise.
  std::ptrdiff_t screenStride() const;
  // The bytes from game 0's observation to game 1's (the observations of other kinds than the
  // screen lie one after the other).
  std::ptrdiff_t obsStride() const;

 private:
  struct Slot {
    int action = 0;  // -1: reset
    std::optional<std::uint64_t> seed;
    std::optional<int> gameSeed;
    bool resetNext = false;  // NextStep mode: the episode ended, the next step resets
    bool ended = false;
    StepResult result;
    Final final;
    std::uint8_t* obs = nullptr;  // in obsStore_ (none for screens: the game's own)
    std::vector<std::uint8_t> finalObs;
    std::uint8_t* out = nullptr;  // where the observation is copied as well, when set
    std::exception_ptr failed;
    bool sent = false;  // the caller's own
  };
  Slot& slot(int i) { return slots_[static_cast<std::size_t>(i)]; }
  const Slot& slot(int i) const { return slots_[static_cast<std::size_t>(i)]; }

  void run(int i);
  // A game's next episode: the spare's, when it was made ready (waited for if a thread is on it),
  // else begun here.
  void startAgain(int i);
  // The spare of game i is to start the episode the game's generator picks next.
  void queueSpare(int i);
  // Drops the spare of game i (waiting for a thread still on it).
  void dropSpare(int i);
  // Starts the spare of game k (claimed: kPreparing) on its episode, then marks it ready.
  void prepareSpare(std::size_t k);
  bool runSpare(int self);  // makes one spare ready, if one is queued (own share first)
  bool runOne();            // runs one game sent, if there is one
  bool goOn();              // whether a long step goes on to its next chunk
  bool runStep(int self);   // runs a piece of the step under way (own share first), if one is left
  void output(int i);       // writes game i's results to the step's outputs
  void work(int self);
  void push(const int* ids, int k);
  void waitAll();
  void rethrowFailure();  // the first failure of a game in the step, if one failed

  // Who writes and reads each atomic, and with what ordering ("caller": the thread that calls the
  // batch, thread 0; "threads": the workers and the caller while it plays; "sc": seq_cst, the
  // default). Everything else a game holds (its Slot, Brief, standing, environment) is plain
  // memory, owned by one thread at a time and handed over by the atomics marked "hands over".
  //
  //   atomic            written by (ordering)                      read by (ordering)
  //   spareState_[k]    queueSpare: kQueued (release, hands over   runSpare: a look (relaxed), then
  //                     spareFrom_); runSpare, startAgain: CAS     CAS; startAgain, dropSpare: wait
  //                     kQueued -> kPreparing (sc); prepareSpare:  out kPreparing (acquire: the
  //                     kReady (release, hands over the spare);    spare and spareFailed_ are
  //                     the game's thread: kNoSpare (relaxed, no   theirs)
  //                     other thread touches it then)
  //   sparesQueued_     queueSpare +1 (release); whoever takes a   runSpare (acquire), a sleeper's
  //                     spare out of kQueued -1 (sc)               look (relaxed): a hint only
  //   tasks_[p]         caller: push (relaxed)                     runOne (relaxed), kept only if
  //                                                                its CAS of taskHead_ holds
  //   taskTail_         caller: push (sc, hands over the places    threads: runOne, the sleepers'
  //                     and the games' actions)                    and recv's looks (sc)
  //   taskHead_         threads: runOne CAS (sc)                   the same, and the looks (sc)
  //   doneTail_         threads: runOne +k (sc): reserves places   the same
  //   doneSeq_[p]       threads: runOne (sc), after doneIds_[p]:   caller: recv (sc)
  //                     hands over the games done
  //   Share::next       caller: the share's start, each step       threads: a look (relaxed),
  //                     (release, hands over the step's actions,   then the fetch_add
  //                     outputs and stepLeft_); threads:
  //                     +stepPiece_ takes a piece (sc)
  //   stepOpen_         caller: true (release, after the step's    threads: runStep (acquire)
  //                     actions, shares and count), false after
  //                     it (relaxed)
  //   stepEpoch_        caller: +1 a step (release)                work (acquire), a sleeper's
  //                                                                look (relaxed)
  //   stepLeft_         caller: the games, each step (release);    caller: waits for 0 (sc; the
  //                     threads: -done once a step (sc, hands      futex)
  //                     over the games they ran)
  //   anyFailed_        threads: true on a failure (relaxed,       caller: after the step (relaxed,
  //                     before their stepLeft_ -done)              ordered by stepLeft_), exchange
  //   stop_             caller: the destructor (sc)                work, the sleepers' looks (sc)
  //   cancel_           caller: recv, goOn alone (sc)              goOn in long steps (relaxed)
  //   callerSleeps_     caller: around its sleeps (sc)             threads: whether to wake it (sc)
  //   taskSignal_       caller: +1 when work comes (sc), then      workers: the futex they sleep on
  //                     notify_all if sleepers_ > 0
  //   doneSignal_       threads: +1 after games done (sc), then    caller: recv's futex
  //                     notify_one if callerSleeps_
  //   sleepers_         workers: +1 / -1 around a sleep (sc)       caller: whether to notify (sc)
  //
  // No wake is lost: a sleeper counts itself in, reads the signal, then looks for work; a waker
  // makes the work, bumps the signal, then reads the count. In the single order of seq_cst, the
  // waker either sees the sleeper counted (and notifies), or the sleeper sees the work.

  // The lines the threads write lie apart: a counter every thread bumps, on the line of a
  // setting every thread reads, made each read a miss (a third of a step's time on 15 threads).
  static constexpr std::size_t kLine = 128;  // a cache line, or the pair the prefetcher takes

  // Set when the batch is made, read by every thread.
  int count_ = 0;
  Config config_;
  ObsType obs_;
  Autoreset autoreset_;
  bool longSteps_ = false;  // steps of more than one chunk: the caller waits, plays only alone
  // All games in one block, so that their screens lie a fixed distance apart.
  std::unique_ptr<std::optional<Environment>[]> store_;
  std::vector<Environment*> envs_;
  // The spares, in a block of their own; their states and the generators they start from.
  enum SpareState : int { kNoSpare, kQueued, kPreparing, kReady };
  bool spares_ = false;
  std::unique_ptr<std::optional<Environment>[]> spareStore_;
  std::vector<Environment*> spareEnvs_;
  std::unique_ptr<std::atomic<int>[]> spareState_;
  std::vector<std::uint64_t> spareFrom_;
  std::vector<std::exception_ptr> spareFailed_;
  std::vector<Slot> slots_;
  std::vector<Brief> briefs_;
  // Where each game stands, kept beside the others' so that the caller can check the games
  // without touching them (written by the thread that ran the game, and only when it changes:
  // the line is shared by sixty games).
  enum Standing : std::uint8_t { kNotStarted, kPlaying, kRestarts };
  std::vector<std::uint8_t> standing_;
  std::vector<std::uint8_t> marks_;     // likewise written only when they change
  std::vector<std::uint8_t> obsStore_;  // the games' observations, one after the other
  int inFlight_ = 0;
  // The games sent and not yet taken: a ring of count_ places (a game is in it at most once).
  // Atomic: a late thread may read a place the caller is filling again (and then finds the head
  // moved on, and reads again).
  std::unique_ptr<std::atomic<int>[]> tasks_;
  static constexpr int kClaim = 16;  // games a thread takes from the ring at most at once
  std::uint64_t claim_ = 1;
  // The games done and not yet received, in the order they finished.
  std::vector<int> doneIds_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> doneSeq_;
  std::uint64_t doneHead_ = 0, doneReady_ = 0;
  // A step of every game: each thread (the caller is thread 0) has a share of the games, the
  // same in every step, so that a game's memory stays in one core's cache; it takes its share a
  // piece at a time, then pieces of the others' shares that are not yet taken. stepOrder_ holds
  // the games share by share (in each, those that start again first); stepLeft_ counts those not
  // yet done; stepOpen_ says that a step is under way.
  struct alignas(kLine) Share {
    std::atomic<int> next{0};
    int begin = 0, end = 0;
  };
  std::unique_ptr<Share[]> shares_;
  int shareCount_ = 1;
  std::vector<int> stepOrder_;
  int stepPiece_ = 1;
  std::function<bool()> interrupted_;
  std::chrono::steady_clock::time_point asked_;  // when the caller that plays last asked
  std::vector<std::thread> workers_;

  // Written by the caller once a step (or once a batch), read by every thread.
  alignas(kLine) const int* stepActions_ = nullptr;  // the step's actions, by game
  std::uint8_t* stepObs_ = nullptr;                  // where the step's observations go (or null)
  StepOutputs stepOutputs_;                          // and its other results
  bool stepBegun_ = false;                           // the caller's own: between the halves
  std::atomic<bool> stepOpen_{false};
  std::atomic<std::uint64_t> stepEpoch_{0};  // steps begun
  std::atomic<bool> stop_{false};
  std::atomic<bool> cancel_{false};
  std::atomic<bool> callerSleeps_{false};
  // Each on a line of its own: written by the threads, or by the caller while they read it.
  alignas(kLine) std::atomic<int> stepLeft_{0};
  alignas(kLine) std::atomic<std::uint64_t> taskHead_{0};
  alignas(kLine) std::atomic<std::uint64_t> taskTail_{0};
  alignas(kLine) std::atomic<std::uint64_t> doneTail_{0};
  alignas(kLine) std::atomic<int> sparesQueued_{0};
  alignas(kLine) std::atomic<bool> anyFailed_{false};
  // Threads with nothing to do sleep on these, once they have spun a little.
  alignas(kLine) std::atomic<std::uint32_t> taskSignal_{0};
  alignas(kLine) std::atomic<std::uint32_t> doneSignal_{0};
  alignas(kLine) std::atomic<int> sleepers_{0};
};

}  // namespace skyward::agent
