// The game's pace in virtual time (how long the splash phases, an aiming frame and a ground burst
// last at speed 1) and the headless runner's real speed. The virtual figures are reported as
// counters: they are what the cost table is tuned against.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "app/screens.h"
#include "game/battlefield.h"
#include "game/frame_loop.h"
#include "hosts/headless/host.h"
#include "platform/error.h"
#include "platform/platform.h"

namespace skyward {
namespace {

double msOf(Cycles c) {
  return static_cast<double>(c) * 1000.0 / static_cast<double>(kTimerHz);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A fresh program on the headless platform, started.
struct Run {
  HeadlessHost host;
  Font font;
  Platform p{host, font};
  Game g{p};
  Run() { p.screen.start(); }
};

// Times of the splash's palette phases: the palette changes at the first call of each phase.
void BM_SplashPhases(benchmark::State& state) {
  std::vector<double> phases;
  double total = 0;
  for (auto _ : state) {
    Run run;
    Platform& p = run.p;
    std::vector<Cycles> changes;
    int palette = -1;
    p.clock.addListener([&](Cycles, Cycles now) {
      const Display& d = p.screen.display();
      if (d.mode == ScreenMode::kGraphics && d.palette != palette) {
        palette = d.palette;
        changes.push_back(now);
      }
    });
    showSplash(run.g);
    total = msOf(p.clock.now());
    phases.clear();
    for (std::size_t i = 2; i < changes.size(); ++i)
      phases.push_back(msOf(changes[i] - changes[i - 1]));
  }
  state.counters["phase_ms"] = median(phases);
  state.counters["splash_ms"] = total;
}
BENCHMARK(BM_SplashPhases)->Unit(benchmark::kMillisecond);

// Frames of an undefended game: aiming frames with at most three missiles in flight, and the
// ground bursts before any kill (a frame's length shared among the bursts in it).
struct FrameWatch : GameEvents {
  Clock* clock = nullptr;
  Cycles lastStart = -1;
  int lastInFlight = 0;
  int burstsInFrame = 0;
  std::vector<double> aiming, perGroundBurst;

  void frame(const GameState& s) override {
    Cycles now = clock->now();
    if (lastStart >= 0) {
      double ms = msOf(now - lastStart);
      if (burstsInFrame > 0) {
        perGroundBurst.push_back(ms / burstsInFrame);
      } else if (lastInFlight <= 3) {
        aiming.push_back(ms);
      }
    }
    lastStart = now;
    burstsInFrame = 0;
    lastInFlight =
        static_cast<int>(std::count_if(s.missiles.begin(), s.missiles.end(),
                                       [](auto& m) { return m.state == Real{SlotInFlight}; }));
  }
  void groundBurst(int, int) override { ++burstsInFrame; }
};

void BM_UndefendedGame(benchmark::State& state) {
  FrameWatch watch;
  double gameMs = 0;
  for (auto _ : state) {
    Run run;
    watch = FrameWatch{};
    watch.clock = &run.p.clock;
    run.g.watcher = &watch;
    startNewGame(run.g);
    Cycles start = run.p.clock.now();
    benchmark::DoNotOptimize(runFrameLoop(run.g));
    gameMs = msOf(run.p.clock.now() - start);
  }
  auto [lo, hi] = std::minmax_element(watch.aiming.begin(), watch.aiming.end());
  state.counters["aiming_frame_ms"] = median(watch.aiming);
  state.counters["aiming_min_ms"] = *lo;
  state.counters["aiming_max_ms"] = *hi;
  state.counters["ground_burst_ms"] = median(watch.perGroundBurst);
  state.counters["game_ms"] = gameMs;
  // Virtual seconds played per real second, inside the process (start-up not counted).
  state.counters["virtual_per_real"] =
      benchmark::Counter(gameMs / 1000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_UndefendedGame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skyward
