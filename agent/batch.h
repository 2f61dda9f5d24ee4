// Many environments stepped together on a pool of threads, and a game that ends followed at once
// by the next episode.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "agent/environment.h"

namespace skyward::agent {

// Runs a job for each index 0..count-1 on a pool of threads (the caller is thread 0). Thread w
// first takes the indices w, w + threads, w + 2 threads, ..., so that each environment mostly
// stays on one core, then takes any index no other thread has taken yet: a thread that the
// system has put aside does not hold up the others. An environment may thus go on on another
// thread than the one it paused on; nothing on its stack keeps a thread's own data over a pause.
class Pool {
 public:
  Pool(int threads, int count);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }
  // Returns when every index has run. The first exception a job threw is thrown here.
  void run(const std::function<void(int)>& job);

 private:
  void work(int w);
  void share(int w);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  // Steps follow each other within microseconds: a thread waits a little on these before it
  // sleeps on the condition variables.
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<int> finished_{0};
  std::atomic<bool> stop_{false};
  // The last generation in which each index was taken.
  std::unique_ptr<std::atomic<std::uint64_t>[]> taken_;
  const std::function<void(int)>* job_ = nullptr;
  int count_ = 0;
  std::exception_ptr failed_;
};

// What an episode came to, for the step that ended it.
struct Final {
  std::int64_t frame = 0;
  Real score = 0;
  int cities = 0;
  bool victory = false;
  bool truncated = false;
};

class Batch {
 public:
  static constexpr std::size_t kScreenBytes = Display::kWidth * Display::kHeight;

  Batch(int count, int threads, const Config& config, std::shared_ptr<const Font> font);

  int size() const { return static_cast<int>(envs_.size()); }
  int threads() const { return pool_.threads(); }
  Environment& env(int i) { return *envs_[static_cast<std::size_t>(i)]; }

  // Environment i starts from seed + i; without a seed each goes on with its own generator.
  // Screens go to obs (count screens of kScreenBytes) unless it is null.
  void reset(std::optional<std::uint64_t> seed, std::uint8_t* obs);
  // One step of every environment, actions[i] for environment i (each checked first). An
  // environment whose episode ends starts the next one; its step() tells how the last one ended.
  void step(const int* actions, std::uint8_t* obs);

  const StepResult& result(int i) const { return results_[static_cast<std::size_t>(i)]; }
  const Final& final(int i) const { return finals_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<std::unique_ptr<Environment>> envs_;
  std::vector<StepResult> results_;
  std::vector<Final> finals_;
  Pool pool_;
};

}  // namespace skyward::agent
