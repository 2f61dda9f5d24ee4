// The agent back end: episodes step for step as a headless run of the same keys shows them,
// the prompts answered, the settings checked, and batches alike on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>

#include "agent/batch.h"
#include "agent/environment.h"
#include "app/entry.h"
#include "app/event_log.h"
#include "hosts/headless/host.h"
#include "hosts/headless/script.h"
#include "io/font_file.h"
#include "platform/error.h"
#include "runner/options.h"

namespace skyward::agent {
namespace {

std::shared_ptr<const Font> font() {
  static const auto f = std::make_shared<const Font>(loadFont(SKYWARD_DEFAULT_FONT));
  return f;
}

// n threads, or as many as the machine lets a batch have when that is fewer: a batch may not
// have more than the machine's, and a small or pinned machine has two, or one.
int upTo(int n) {
  return std::min(n, Batch::machineThreads());
}

std::size_t screenHash(const std::uint8_t* pixels) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(pixels), Batch::kScreenBytes));
}

// What an episode showed at the start of each frame it stopped at, and how it ended.
struct Played {
  std::vector<std::int64_t> ms;
  std::vector<std::size_t> screens;
  std::string script, log;
  std::vector<double> rewards;
  bool terminated = false, truncated = false;
  Real score = 0;
};

// Plays random actions (a fixed sequence) until the episode ends or `steps` have run.
Played play(const Config& config, std::uint64_t seed, int steps, unsigned actionSeed = 7) {
  Environment env(config, font());
  env.reset(seed);
  std::mt19937 pick(actionSeed);
  Played out;
  out.ms.push_back(env.ms());
  out.screens.push_back(screenHash(env.pixels()));
  for (int i = 0; i < steps && !env.over(); ++i) {
    const StepResult r = env.step(static_cast<int>(pick() % kActionCount));
    out.rewards.push_back(r.reward);
    out.ms.push_back(env.ms());
    out.screens.push_back(screenHash(env.pixels()));
  }
  out.script = env.script();
  out.log = env.eventLog();
  out.terminated = env.terminated();
  out.truncated = env.truncated();
  out.score = env.score();
  return out;
}

// The event log of a headless run, which also looks at the screen at the start of every frame.
class Watcher : public EventLog {
 public:
  Watcher(std::ostream& out, const Platform& p) : EventLog(out, p.clock), p_(p) {}
  void frame(const GameState&) override {
    ms.push_back(msFromCycles(p_.clock.now()));
    screens.push_back(screenHash(&p_.screen.display().pixels[0][0]));
  }
  std::vector<std::int64_t> ms;
  std::vector<std::size_t> screens;

 private:
  const Platform& p_;
};

// Replays an episode's script headless, from the clock named in its first line.
struct Replayed {
  std::vector<std::int64_t> ms;
  std::vector<std::size_t> screens;
  std::string log;
  std::size_t finalScreen = 0;
};

Replayed replay(const std::string& script) {
  const TimeOfDay clock = readRecordingHeader(script)->clock;
  HeadlessHost host(clock);
  Platform p(host, *font());
  host.watch(p.keyQueue);
  scheduleScript(p.keyQueue, parseScript(script));
  std::ostringstream log;
  Watcher watcher(log, p);
  runToEnd(p, &watcher);
  return {watcher.ms, watcher.screens, log.str(), screenHash(&p.screen.display().pixels[0][0])};
}

struct LockstepCase {
  const char* name;
  Config config;
  std::uint64_t seed;
};

const LockstepCase kLockstep[] = {
    {"handicap 0, warhead 4", {0, 4, 1, 0, 100'000}, 1},
    {"handicap 5, warhead 9", {5, 9, 1, 0, 100'000}, 2},
    {"sticky keys", {2, 3, 1, 0.5, 100'000}, 3},
    {"negative handicap", {-3, 1, 1, 0, 100'000}, 4},
};

TEST(AgentLockstep, EveryFrameAsTheHeadlessRunOfTheSameKeys) {
  for (const auto& c : kLockstep) {
    SCOPED_TRACE(c.name);
    const Played agent = play(c.config, c.seed, 1'000'000);
    ASSERT_TRUE(agent.terminated);
    const Replayed headless = replay(agent.script);
    // Every battle frame stopped at by the agent, the last one being the end screen.
    ASSERT_EQ(headless.screens.size() + 1, agent.screens.size());
    for (std::size_t f = 0; f < headless.screens.size(); ++f) {
      ASSERT_EQ(headless.ms[f], agent.ms[f]) << "frame " << f;
      ASSERT_EQ(headless.screens[f], agent.screens[f]) << "frame " << f;
    }
    EXPECT_EQ(headless.finalScreen, agent.screens.back());
    EXPECT_EQ(headless.log, agent.log);
  }
}

TEST(AgentLockstep, HeldKeysAndACutEpisodeReplayAlike) {
  Config held{1, 5, 4, 0, 300};
  const Played agent = play(held, 9, 1'000'000);
  EXPECT_TRUE(agent.truncated);
  EXPECT_FALSE(agent.terminated);
  const Replayed headless = replay(agent.script);
  // A step of four frames stops at every fourth frame.
  for (std::size_t s = 0; s < agent.screens.size(); ++s) {
    ASSERT_EQ(headless.ms[s * 4], agent.ms[s]) << "step " << s;
    ASSERT_EQ(headless.screens[s * 4], agent.screens[s]) << "step " << s;
  }
  // The headless run plays on to the end of the game, without keys.
  EXPECT_EQ(headless.log.substr(0, agent.log.size()), agent.log);
}

TEST(AgentEpisode, RewardsAddUpToTheScoreAndVictoryBringsItsBonus) {
  const Played agent = play({0, 9, 1, 0, 100'000}, 5, 1'000'000);
  double sum = 0;
  for (double r : agent.rewards) sum += r;
  EXPECT_FLOAT_EQ(static_cast<float>(sum), agent.score);
  const bool victory = agent.log.find("\"result\":\"victory\"") != std::string::npos;
  const auto at = agent.log.rfind("\"score\":");
  const Real logged = std::stof(agent.log.substr(at + 8));
  EXPECT_FLOAT_EQ(agent.score, logged + (victory ? 50.0f : 0.0f));
}

TEST(AgentEpisode, TheOpeningAnswersAreTypedOnceEachPromptWaits) {
  Environment env({-12, 7, 1, 0, 10}, font());
  env.reset(11);
  const std::string s = env.script();
  // One line each: the handicap's characters and Enter at one time, then the digit, then Space.
  std::istringstream lines(s);
  std::string header, line;
  std::getline(lines, header);
  EXPECT_EQ(header.rfind("# skyward recording, format ", 0), 0u);
  std::vector<std::string> tokens;
  std::vector<std::int64_t> times;
  while (std::getline(lines, line)) {
    std::istringstream l(line);
    std::int64_t ms = 0;
    std::string token;
    l >> ms >> token;
    times.push_back(ms);
    tokens.push_back(token);
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"-", "1", "2", "Enter", "7", "Space"}));
  EXPECT_EQ(times[0], times[3]);
  EXPECT_LT(times[3], times[4]);
  EXPECT_LT(times[4], times[5]);
  EXPECT_EQ(env.state().handicap, -12);
  EXPECT_EQ(env.state().warheadSize, 7);
  EXPECT_EQ(env.frame(), 0);
  EXPECT_EQ(env.citiesStanding(), 6);
}

TEST(AgentEpisode, ASeedGivesTheSameEpisodeAndTheGeneratorGoesOnWithoutOne) {
  Environment a({3, 4, 1, 0, 50}, font()), b({3, 4, 1, 0, 50}, font());
  a.reset(42);
  b.reset(42);
  EXPECT_EQ(a.clock().seconds, b.clock().seconds);
  EXPECT_EQ(a.eventLog(), b.eventLog());
  a.reset();
  b.reset();
  EXPECT_EQ(a.script(), b.script());
  Environment c({3, 4, 1, 0, 50}, font());
  c.reset(43);
  EXPECT_NE(a.script(), c.script());
}

TEST(AgentEpisode, AResetInTheMiddleStartsAfreshOnTheSameScreen) {
  Environment env({0, 4, 1, 0, 100'000}, font());
  env.reset(1);
  const std::uint8_t* screen = env.pixels();
  const std::size_t first = screenHash(screen);
  for (int i = 0; i < 40; ++i) env.step(kFire);
  env.reset(1);
  EXPECT_EQ(env.pixels(), screen);
  EXPECT_EQ(screenHash(screen), first);
  EXPECT_EQ(env.frame(), 0);
  EXPECT_FALSE(env.over());
}

TEST(AgentEpisode, MisuseIsRefusedWithAReason) {
  Environment env({3, 4, 1, 0, 2}, font());
  EXPECT_THROW(env.step(kNoop), std::logic_error);
  EXPECT_THROW((void)env.state(), std::logic_error);
  env.reset(1);
  EXPECT_THROW(env.step(-1), std::invalid_argument);
  EXPECT_THROW(env.step(kActionCount), std::invalid_argument);
  env.step(kNoop);
  const StepResult r = env.step(kNoop);
  EXPECT_TRUE(r.truncated);
  EXPECT_THROW(env.step(kNoop), std::logic_error);
  env.reset();
  EXPECT_NO_THROW(env.step(kNoop));
}

TEST(AgentConfig, SettingsOutOfRangeAreRefused) {
  const Config bad[] = {
      {-32769, 4, 1, 0, 10}, {32768, 4, 1, 0, 10}, {3, 0, 1, 0, 10},   {3, 10, 1, 0, 10},
      {3, 4, 0, 0, 10},      {3, 4, 1, -0.1, 10},  {3, 4, 1, 1.5, 10}, {3, 4, 1, 0, 0},
  };
  for (const Config& c : bad) {
    EXPECT_THROW(Environment(c, font()), std::invalid_argument);
  }
  Config nan{3, 4, 1, 0, 10};
  nan.sticky = std::nan("");
  EXPECT_THROW(Environment(nan, font()), std::invalid_argument);
  Config penalty;
  penalty.cityPenalty = -1;
  EXPECT_THROW(Environment(penalty, font()), std::invalid_argument);
  EXPECT_THROW(Batch(0, 1, Config{}, font()), std::invalid_argument);
  EXPECT_THROW(Batch(2, 0, Config{}, font()), std::invalid_argument);
  // More threads than the machine has are refused at once, before any is started.
  EXPECT_THROW(Batch(2, 1 << 20, Config{}, font()), std::invalid_argument);
  // So is a batch that would not fit in memory, before anything is made.
  EXPECT_THROW(Batch(1 << 30, 1, Config{}, font()), OutOfMemory);
}

// The key of every frame, saved and played again in a fresh run: what follows is the same.
TEST(AgentState, ARestoredGameTakesTheStepsTheOriginalWould) {
  Config c{1, 6, 3, 0.3, 100'000};
  Environment a(c, font()), b(c, font());
  a.reset(4);
  std::mt19937 pick(9);
  for (int i = 0; i < 80; ++i) a.step(static_cast<int>(pick() % kActionCount));
  const std::string saved = a.saveState();
  std::vector<std::size_t> first;
  std::vector<int> plan;
  for (int i = 0; i < 300 && !a.over(); ++i) {
    plan.push_back(static_cast<int>(pick() % kActionCount));
    a.step(plan.back());
    first.push_back(screenHash(a.pixels()));
  }
  b.restoreState(saved);
  std::vector<std::size_t> again;
  for (int p : plan) {
    b.step(p);
    again.push_back(screenHash(b.pixels()));
  }
  EXPECT_EQ(first, again);
  EXPECT_EQ(a.script(), b.script());
  EXPECT_EQ(a.eventLog(), b.eventLog());

  Environment fresh(c, font());
  fresh.reset(4);
  fresh.restoreState(fresh.saveState());  // frame 0: nothing to play again
  EXPECT_EQ(fresh.frame(), 0);
  EXPECT_THROW(Environment(Config{2, 6, 3, 0.3, 100'000}, font()).restoreState(saved),
               std::invalid_argument);
  std::string damaged = saved;
  damaged.back() = 7;
  EXPECT_THROW(b.restoreState(damaged), std::invalid_argument);
  EXPECT_THROW(b.restoreState(saved.substr(0, 30)), std::invalid_argument);
}

TEST(AgentState, TheStateVectorHoldsTheRecordInItsPlaces) {
  Environment env({2, 5, 1, 0, 100'000}, font());
  env.reset(1);
  for (int i = 0; i < 150; ++i) env.step(kRight);
  std::array<float, kStateSize> v{};
  env.stateVector(v.data());
  const GameState& s = env.state();
  EXPECT_FLOAT_EQ(v[0], static_cast<float>(s.aimX / 320.0));
  EXPECT_FLOAT_EQ(v[9], 5 / 9.0f);
  for (int i = 0; i < 16; ++i) {
    const auto& m = s.missiles[static_cast<std::size_t>(i)];
    EXPECT_EQ(v[static_cast<std::size_t>(12 + 7 * i)], static_cast<int>(m.state) == 1 ? 1 : 0);
  }
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[static_cast<std::size_t>(124 + i)],
              s.cities[static_cast<std::size_t>(i)].alive != 0 ? 1 : 0);
  }
  for (float x : v) EXPECT_LE(std::abs(x), kStateBound);
}

TEST(AgentState, AGameSeedSetsTheSalvoAsTheClocksSecondsWould) {
  Environment env(Config{}, font());
  env.reset(11);
  const int natural = env.events()[0].seed;
  for (int i = 0; i < 150; ++i) env.step(kNoop);
  const auto targets = [&] {
    std::vector<Real> out;
    for (const auto& m : env.state().missiles) out.push_back(m.originX);
    return out;
  };
  const auto want = targets();
  env.reset(12, natural);
  EXPECT_EQ(env.events()[0].seed, natural);
  for (int i = 0; i < 150; ++i) env.step(kNoop);
  EXPECT_EQ(targets(), want);
  EXPECT_THROW(env.reset(1, 65536), std::invalid_argument);
  EXPECT_THROW(env.reset(1, -1), std::invalid_argument);
}

// A range of game seeds: every reset without one draws its game from the range, the same for
// the same seed; one asked for is played whatever the range. Ranges beyond 0..65535 are refused.
TEST(AgentState, ARangeOfGameSeedsIsAllThatResetsReach) {
  Config c;
  c.gameSeedFirst = 65530;
  c.gameSeedCount = 6;
  Environment env(c, font());
  std::set<int> seen;
  std::vector<int> first;
  for (std::uint64_t s = 0; s < 30; ++s) {
    env.reset(s);
    first.push_back(env.events()[0].seed);
    seen.insert(first.back());
  }
  EXPECT_EQ(seen, (std::set<int>{65530, 65531, 65532, 65533, 65534, 65535}));
  for (std::uint64_t s = 0; s < 30; ++s) {
    env.reset(s);
    EXPECT_EQ(env.events()[0].seed, first[s]);
  }
  env.reset(1, 7);
  EXPECT_EQ(env.events()[0].seed, 7);
  for (auto [from, count] : {std::pair{-1, 2}, {0, 65537}, {65535, 2}, {3, -1}, {65536, 0}}) {
    Config bad;
    bad.gameSeedFirst = from;
    bad.gameSeedCount = count;
    EXPECT_THROW(Environment(bad, font()), std::invalid_argument) << from << " " << count;
  }
}

TEST(AgentReward, EachCityLostCostsThePenalty) {
  Config plain{0, 4, 1, 0, 100'000};
  Config fined = plain;
  fined.cityPenalty = 2.5;
  Environment a(plain, font()), b(fined, font());
  a.reset(3);
  b.reset(3);
  double sumA = 0, sumB = 0;
  while (!a.over()) {
    sumA += a.step(kNoop).reward;
    sumB += b.step(kNoop).reward;
  }
  EXPECT_EQ(a.citiesStanding(), 0);
  EXPECT_DOUBLE_EQ(sumB, sumA - 6 * 2.5);
}

// Steps a batch with a fixed sequence of actions; the screens and the ends of its episodes.
std::vector<std::size_t> runBatch(int threads, std::vector<Final>* finals) {
  Batch batch(5, threads, {0, 9, 2, 0.1, 400}, font());
  std::vector<std::uint8_t> obs(Batch::kScreenBytes * 5);
  batch.reset(100, obs.data());
  std::mt19937 pick(3);
  std::vector<std::size_t> seen;
  std::vector<int> actions(5);
  for (int s = 0; s < 900; ++s) {
    for (int& a : actions) a = static_cast<int>(pick() % kActionCount);
    batch.step(actions.data(), obs.data());
    for (int i = 0; i < 5; ++i) {
      seen.push_back(screenHash(obs.data() + Batch::kScreenBytes * static_cast<std::size_t>(i)));
      if (batch.result(i).terminated || batch.result(i).truncated)
        finals->push_back(batch.final(i));
    }
  }
  return seen;
}

TEST(AgentBatch, TheSameEpisodesOnOneThreadOrMany) {
  if (upTo(3) < 2) GTEST_SKIP() << "a machine of one thread";
  std::vector<Final> one, three;
  const auto a = runBatch(1, &one);
  const auto b = runBatch(upTo(3), &three);
  EXPECT_EQ(a, b);
  ASSERT_EQ(one.size(), three.size());
  ASSERT_FALSE(one.empty());  // some episodes ended and the next ones began
  for (std::size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(one[i].frame, three[i].frame);
    EXPECT_EQ(one[i].score, three[i].score);
    EXPECT_EQ(one[i].truncated, three[i].truncated);
  }
}

// Games sent on their own come back as each is done; each plays as it would in a full step.
TEST(AgentBatch, GamesSentAloneComeBackAsTheyFinish) {
  Config c{0, 9, 1, 0, 300};
  Batch whole(4, upTo(2), c, font(), ObsType::State), alone(4, upTo(3), c, font(), ObsType::State);
  whole.reset(7, nullptr);
  alone.reset(7, nullptr);
  std::mt19937 pick(4);
  std::vector<std::array<int, 4>> plan(400);
  for (auto& p : plan) {
    for (int& a : p) a = static_cast<int>(pick() % kActionCount);
  }
  std::vector<std::vector<float>> want(4), got(4);
  auto keep = [](const Batch& b, int i, std::vector<float>& into) {
    const auto* f = reinterpret_cast<const float*>(b.obs(i));
    into.insert(into.end(), f, f + kStateSize);
  };
  for (auto& p : plan) {
    whole.step(p.data(), nullptr);
    for (int i = 0; i < 4; ++i) keep(whole, i, want[static_cast<std::size_t>(i)]);
  }
  std::array<std::size_t, 4> at{};
  int ids[4] = {0, 1, 2, 3};
  int acts[4];
  for (int i = 0; i < 4; ++i) acts[i] = plan[0][static_cast<std::size_t>(i)];
  alone.send(ids, acts, 4);
  EXPECT_THROW(alone.send(ids, acts, 1), std::invalid_argument);  // in flight already
  EXPECT_THROW(alone.step(acts, nullptr), std::logic_error);
  while (alone.inFlight() > 0) {
    int done[4];
    const int k = alone.recv(done, 1, 2);
    ASSERT_GE(k, 1);
    ASSERT_LE(k, 2);
    for (int j = 0; j < k; ++j) {
      const int i = done[j];
      keep(alone, i, got[static_cast<std::size_t>(i)]);
      if (++at[static_cast<std::size_t>(i)] < plan.size()) {
        const int a = plan[at[static_cast<std::size_t>(i)]][static_cast<std::size_t>(i)];
        alone.send(&i, &a, 1);
      }
    }
  }
  EXPECT_EQ(got, want);
  // The screens of a batch lie one fixed distance apart, so that one view shows them all.
  Batch screens(3, 1, c, font(), ObsType::Screen, Autoreset::NextStep, /*screensInPlace=*/true);
  screens.reset(1, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(screens.obs(i), screens.obs(0) + screens.screenStride() * i);
  }
}

TEST(AgentBatch, SameStepAutoresetKeepsTheLastFrameAside) {
  Config c{32767, 4, 1, 0, 3};
  Batch batch(2, upTo(2), c, font(), ObsType::Screen, Autoreset::SameStep);
  Environment single(c, font());
  batch.reset(5, nullptr);
  single.reset(5);
  const int actions[] = {1, 1};
  for (int s = 0; s < 3; ++s) {
    batch.step(actions, nullptr);
    single.step(1);
  }
  EXPECT_TRUE(batch.ended(0));
  EXPECT_TRUE(batch.result(0).truncated);
  EXPECT_EQ(screenHash(batch.finalObs(0)), screenHash(single.pixels()));
  EXPECT_EQ(batch.env(0).frame(), 0);  // the next episode has begun
}

// The spares that take a game's place when its episode ends start what the game's own reset
// would have: set against environments of their own, reset by hand, step by step, with and
// without sticky actions (the generator known at the start, or only at the end), in both kinds
// of autoreset, and with a reset by the caller in the middle (which drops a spare made ready).
TEST(AgentBatch, TheNextEpisodeIsTheOneTheGamesOwnResetWouldStart) {
  struct Case {
    double sticky;
    Autoreset autoreset;
  };
  for (const Case& k : {Case{0, Autoreset::NextStep}, Case{0.25, Autoreset::NextStep},
                        Case{0, Autoreset::SameStep}, Case{0.25, Autoreset::SameStep}}) {
    SCOPED_TRACE(testing::Message() << "sticky " << k.sticky << ", same step "
                                    << (k.autoreset == Autoreset::SameStep));
    constexpr int kGames = 4;
    // Short episodes (cut at 30 to 60 frames), so that many start again.
    Batch batch(kGames, upTo(3), {0, 9, 1, k.sticky, 45}, font(), ObsType::State, k.autoreset);
    std::vector<std::optional<Environment>> own(kGames);
    for (auto& e : own) e.emplace(Config{0, 9, 1, k.sticky, 45}, font());
    batch.reset(20, nullptr);
    for (int i = 0; i < kGames; ++i) own[static_cast<std::size_t>(i)]->reset(20 + i);
    std::vector<bool> ended(kGames);
    std::mt19937 pick(9);
    int starts = 0;
    for (int step = 0; step < 400; ++step) {
      if (step == 200) {
        batch.reset({1}, {77}, {});
        own[1]->reset(77);
        ended[1] = false;
      }
      int actions[kGames];
      for (int& a : actions) a = static_cast<int>(pick() % kActionCount);
      batch.step(actions, nullptr);
      for (int i = 0; i < kGames; ++i) {
        Environment& e = *own[static_cast<std::size_t>(i)];
        double reward = 0;
        if (ended[static_cast<std::size_t>(i)]) {
          e.reset();
          ++starts;
          ended[static_cast<std::size_t>(i)] = false;
        } else {
          reward = e.step(actions[i]).reward;
          if (e.over()) {
            if (k.autoreset == Autoreset::SameStep) {
              e.reset();
              ++starts;
            } else {
              ended[static_cast<std::size_t>(i)] = true;
            }
          }
        }
        ASSERT_EQ(batch.result(i).reward, reward) << "game " << i << ", step " << step;
        const TimeOfDay a = batch.env(i).clock(), b = e.clock();
        ASSERT_EQ(std::tie(a.hours, a.minutes, a.seconds, a.hundredths),
                  std::tie(b.hours, b.minutes, b.seconds, b.hundredths))
            << "game " << i;
        ASSERT_EQ(batch.env(i).frame(), e.frame()) << "game " << i << ", step " << step;
        float v[kStateSize];
        e.stateVector(v);
        ASSERT_EQ(std::memcmp(batch.obs(i), v, sizeof v), 0) << "game " << i << ", step " << step;
      }
    }
    EXPECT_GT(starts, 20);
  }
}

TEST(AgentBatch, ABadActionIsRefusedBeforeAnyEnvironmentSteps) {
  Batch batch(3, upTo(2), {}, font());
  batch.reset(1, nullptr);
  const int actions[] = {0, 9, 1};
  EXPECT_THROW(batch.step(actions, nullptr), std::invalid_argument);
  EXPECT_EQ(batch.env(0).frame(), 0);
}

// The results the threads write into the caller's arrays are the games' own, step by step, in
// steps of one chunk and of several (which go round the ring), and while a step is under way
// nothing else may be asked of the batch.
TEST(AgentBatch, AStepsOutputsAreTheGamesOwnResults) {
  struct Case {
    int frameSkip;
    Autoreset autoreset;
  };
  for (const Case& c : {Case{1, Autoreset::NextStep}, Case{1, Autoreset::SameStep},
                        Case{Environment::kChunkFrames + 1, Autoreset::NextStep}}) {
    SCOPED_TRACE(c.frameSkip);
    constexpr int n = 6;
    const std::int64_t maxFrames = c.frameSkip == 1 ? 60 : 3 * c.frameSkip;
    Batch batch(n, upTo(3), {0, 9, c.frameSkip, 0, maxFrames}, font(), ObsType::State, c.autoreset);
    batch.reset(9, nullptr);
    std::mt19937 pick(5);
    int ended = 0, started = 0;
    for (int step = 0; step < (c.frameSkip == 1 ? 150 : 7); ++step) {
      int actions[n];
      for (int& a : actions) a = static_cast<int>(pick() % kActionCount);
      std::array<double, n> reward{}, score{};
      std::array<bool, n> terminated{}, truncated{};
      std::array<std::int64_t, n> frame{}, cities{}, ms{};
      const StepOutputs out{reward.data(), terminated.data(), truncated.data(), frame.data(),
                            score.data(),  cities.data(),     ms.data()};
      batch.beginStep(actions, nullptr, out);
      EXPECT_THROW(batch.beginStep(actions, nullptr, out), std::logic_error);
      EXPECT_THROW(batch.send(actions, actions, 1), std::logic_error);
      EXPECT_THROW(batch.reset(std::nullopt, nullptr), std::logic_error);
      batch.finishStep();
      for (int i = 0; i < n; ++i) {
        const Batch::Brief& b = batch.brief(i);
        const auto k = static_cast<std::size_t>(i);
        ASSERT_EQ(reward[k], b.reward) << "game " << i << ", step " << step;
        ASSERT_EQ(terminated[k], b.terminated);
        ASSERT_EQ(truncated[k], b.truncated);
        ASSERT_EQ(frame[k], b.frame);
        ASSERT_EQ(score[k], b.score);
        ASSERT_EQ(cities[k], b.cities);
        ASSERT_EQ(ms[k], b.ms);
        const std::uint8_t m = batch.marks()[i];
        ASSERT_EQ((m & Batch::kEvents) != 0, b.events);
        ASSERT_EQ((m & Batch::kEnded) != 0, b.ended);
        ASSERT_EQ((m & Batch::kStarted) != 0, b.started);
        ended += b.ended;
        started += b.started;
      }
    }
    EXPECT_GT(ended, 0);
    EXPECT_GT(started, 0);
    EXPECT_THROW(batch.finishStep(), std::logic_error);  // none begun
  }
}

}  // namespace
}  // namespace skyward::agent
