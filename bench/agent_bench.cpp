// The agent back end's real speed: steps per second of one environment and of a batch on 1, 4
// and all cores, random actions, episodes started again as they end (their openings included).
#include <benchmark/benchmark.h>

#include <random>
#include <thread>
#include <vector>

#include "agent/batch.h"
#include "agent/coroutine.h"
#include "agent/environment.h"
#include "io/font_file.h"

namespace skyward::agent {
namespace {

std::shared_ptr<const Font> benchFont() {
  static const auto f = std::make_shared<const Font>(loadFont(SKYWARD_DEFAULT_FONT));
  return f;
}

void BM_EnvStep(benchmark::State& state) {
  Config c;
  c.frameSkip = static_cast<int>(state.range(0));
  Environment env(c, benchFont());
  env.reset(1);
  std::mt19937 pick(1);
  std::int64_t episodes = 0;
  for (auto _ : state) {
    env.step(static_cast<int>(pick() % kActionCount));
    if (env.over()) {
      env.reset();
      ++episodes;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["episodes"] = static_cast<double>(episodes);
}
BENCHMARK(BM_EnvStep)->ArgName("frame_skip")->Arg(1)->Arg(4);

// One switch into a coroutine and back: what every step of an environment pays to enter the
// program's stack.
void BM_CoroutineSwitch(benchmark::State& state) {
  Coroutine* self = nullptr;
  bool stop = false;
  Coroutine co([&] {
    while (!stop) self->yield();
  });
  self = &co;
  for (auto _ : state) co.resume();
  stop = true;
  co.resume();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoroutineSwitch);

// A new body on the kept stack, started and run to its end: what every episode pays besides its
// opening.
void BM_CoroutineRestart(benchmark::State& state) {
  int runs = 0;
  Coroutine co([&] { ++runs; });
  for (auto _ : state) {
    co.restart([&] { ++runs; });
    co.resume();
  }
  benchmark::DoNotOptimize(runs);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoroutineRestart);

// Steps of the batch count once per environment; the screens are copied out as the Python
// module does.
void BM_BatchStep(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  Config c;
  c.frameSkip = static_cast<int>(state.range(2));
  Batch batch(n, threads, c, benchFont());
  std::vector<std::uint8_t> obs(Batch::kScreenBytes * static_cast<std::size_t>(n));
  batch.reset(1, obs.data());
  std::mt19937 pick(1);
  std::vector<int> actions(static_cast<std::size_t>(n));
  const bool copy = state.range(3) != 0;
  for (auto _ : state) {
    for (int& a : actions) a = static_cast<int>(pick() % kActionCount);
    batch.step(actions.data(), copy ? obs.data() : nullptr);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void batchArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"threads", "n", "frame_skip", "screens"});
  const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int skip : {1, 4}) {
    for (int t : {1, 4, all}) {
      for (int perThread : {1, 4, 16}) b->Args({t, perThread * t, skip, 1});
      b->Args({t, 4 * t, skip, 0});
    }
  }
  b->UseRealTime();
}
BENCHMARK(BM_BatchStep)->Apply(batchArgs);

// As the Python module's VectorEnv of state vectors runs it: 16 games a thread, the vectors copied
// out after every step; with the next episodes made ready by spares, or begun in the step.
void BM_BatchStepState(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int n = 16 * threads;
  const bool spares = state.range(1) != 0;
  Batch batch(n, threads, Config{}, benchFont(), ObsType::State, Autoreset::NextStep, !spares);
  std::vector<std::uint8_t> obs(obsBytes(ObsType::State) * static_cast<std::size_t>(n));
  batch.reset(1, obs.data());
  std::mt19937 pick(1);
  std::vector<int> actions(static_cast<std::size_t>(n));
  for (auto _ : state) {
    for (int& a : actions) a = static_cast<int>(pick() % kActionCount);
    batch.step(actions.data(), obs.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BatchStepState)
    ->ArgNames({"threads", "spares"})
    ->ArgsProduct({{1, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))},
                   {0, 1}})
    ->UseRealTime();

// A batch of 240 games with the state vector, stepped on 1 to 15 threads (or as many as the
// machine has): how the step spreads over threads, the spares on (as VectorEnv has them).
void BM_Batch240Threads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  constexpr int n = 240;
  Batch batch(n, threads, Config{}, benchFont(), ObsType::State);
  std::vector<std::uint8_t> obs(obsBytes(ObsType::State) * n);
  batch.reset(1, obs.data());
  std::mt19937 pick(1);
  std::vector<int> actions(n);
  for (auto _ : state) {
    for (int& a : actions) a = static_cast<int>(pick() % kActionCount);
    batch.step(actions.data(), obs.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Batch240Threads)
    ->ArgName("threads")
    ->DenseRange(1, std::min(15, Batch::machineThreads()))
    ->UseRealTime();

}  // namespace
}  // namespace skyward::agent

namespace skyward::agent {
namespace {

// Environments stepped on threads of their own, with no step in common: how the work itself
// spreads over the cores, apart from the batch's meeting point after every step.
void BM_EnvPerThread(benchmark::State& state) {
  Config c;
  Environment env(c, benchFont());
  env.reset(static_cast<std::uint64_t>(state.thread_index()));
  std::mt19937 pick(static_cast<unsigned>(state.thread_index()));
  for (auto _ : state) {
    env.step(static_cast<int>(pick() % kActionCount));
    if (env.over()) env.reset();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnvPerThread)->ThreadRange(1, 16)->UseRealTime();

}  // namespace
}  // namespace skyward::agent
