// The WAV file's cost against the number of tones: it should grow in step with them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io/wav.h"

namespace skyward {
namespace {

// Tones of one 32nd of a tick back to back, a silence after every third, as a busy game queues
// them; the file goes to the temporary directory and is removed.
void BM_WriteWav(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<Tone> tones;
  tones.reserve(n);
  Cycles at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    tones.push_back({at, at + kCyclesPer32nd, i % 3 == 2 ? 0 : 54 + static_cast<int>(i % 90)});
    at += kCyclesPer32nd;
  }
  const auto path =
      (std::filesystem::temp_directory_path() / ("skyward_bench_" + std::to_string(getpid())))
          .string();
  for (auto _ : state) writeWav(path, tones, at);
  std::filesystem::remove(path);
  state.counters["tones_per_s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WriteWav)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skyward
