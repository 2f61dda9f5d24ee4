// Many environments stepped together on a pool of threads, each episode followed by the next.
#include "agent/batch.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace skyward::agent {

Pool::Pool(int threads, int count)
    : taken_(std::make_unique<std::atomic<std::uint64_t>[]>(
          static_cast<std::size_t>(std::max(count, 0)))),
      count_(count) {
  if (threads < 1) {
    throw std::invalid_argument(fmt::format("threads {} must be 1 or more", threads));
  }
  for (int w = 1; w < threads; ++w) workers_.emplace_back([this, w] { work(w); });
}

Pool::~Pool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (auto& t : workers_) t.join();
}

namespace {

// Waits a while for ready() without sleeping: first spinning, then giving the core to other
// threads between looks. A thread woken from sleep can take far longer to run again than a step
// lasts, and one late thread holds up the whole batch. False when ready() still does not hold.
template <typename F>
bool spinUntil(F ready) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (int i = 0;; ++i) {
    if (ready()) return true;
    if ((i & 63) != 63) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      continue;
    }
    const auto waited = Clock::now() - start;
    if (waited > std::chrono::milliseconds(2)) return false;
    if (waited > std::chrono::microseconds(50)) std::this_thread::yield();
  }
}

}  // namespace

void Pool::share(int w) {
  const std::uint64_t generation = generation_.load();
  const int step = threads();
  auto take = [&](int i) {
    std::atomic<std::uint64_t>& t = taken_[static_cast<std::size_t>(i)];
    std::uint64_t last = t.load();
    // Taken already in this generation; or this thread is late, and a later one has begun.
    if (last >= generation || !t.compare_exchange_strong(last, generation)) return;
    try {
      (*job_)(i);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!failed_) failed_ = std::current_exception();
    }
    if (finished_.fetch_add(1) + 1 == count_) {
      std::lock_guard lock(mutex_);
      done_.notify_one();
    }
  };
  for (int k = 0; k < step; ++k) {
    for (int i = (w + k) % step; i < count_; i += step) take(i);
  }
}

void Pool::work(int w) {
  std::uint64_t seen = 0;
  for (;;) {
    auto started = [&] { return stop_.load() || generation_.load() != seen; };
    if (!spinUntil(started)) {
      std::unique_lock lock(mutex_);
      start_.wait(lock, started);
    }
    if (stop_) return;
    seen = generation_.load();
    share(w);
  }
}

void Pool::run(const std::function<void(int)>& job) {
  job_ = &job;
  failed_ = nullptr;
  finished_ = 0;
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  start_.notify_all();
  share(0);
  auto finished = [&] { return finished_.load() == count_; };
  if (!spinUntil(finished)) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, finished);
  }
  if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
}

Batch::Batch(int count, int threads, const Config& config, std::shared_ptr<const Font> font)
    : results_(static_cast<std::size_t>(count)),
      finals_(static_cast<std::size_t>(count)),
      pool_(threads, count) {
  if (count < 1) throw std::invalid_argument(fmt::format("{} environments: 1 or more", count));
  checkConfig(config);
  for (int i = 0; i < count; ++i) envs_.push_back(std::make_unique<Environment>(config, font));
}

void Batch::reset(std::optional<std::uint64_t> seed, std::uint8_t* obs) {
  pool_.run([&](int i) {
    Environment& e = env(i);
    e.reset(seed ? std::optional<std::uint64_t>(*seed + static_cast<std::uint64_t>(i))
                 : std::nullopt);
    results_[static_cast<std::size_t>(i)] = {};
    if (obs != nullptr)
      std::memcpy(obs + kScreenBytes * static_cast<std::size_t>(i), e.pixels(), kScreenBytes);
  });
}

void Batch::step(const int* actions, std::uint8_t* obs) {
  for (int i = 0; i < size(); ++i) {
    if (actions[i] < 0 || actions[i] >= kActionCount) {
      throw std::invalid_argument(fmt::format("action {} of environment {} is not one of 0 to {}",
                                              actions[i], i, kActionCount - 1));
    }
  }
  pool_.run([&](int i) {
    Environment& e = env(i);
    const auto at = static_cast<std::size_t>(i);
    results_[at] = e.step(actions[i]);
    if (e.over()) {
      finals_[at] = {e.frame(), e.score(), e.citiesStanding(), e.victory(), e.truncated()};
      e.reset();
    }
    if (obs != nullptr) std::memcpy(obs + kScreenBytes * at, e.pixels(), kScreenBytes);
  });
}

}  // namespace skyward::agent
