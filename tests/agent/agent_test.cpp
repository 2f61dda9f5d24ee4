// The agent back end: episodes step for step as a headless run of the same keys shows them,
// the prompts answered, the settings checked, and batches alike on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string_view>

#include "agent/batch.h"
#include "agent/environment.h"
#include "app/entry.h"
#include "app/event_log.h"
#include "platform/error.h"
#include "platform/headless/host.h"
#include "platform/headless/script.h"
#include "runner/options.h"

namespace skyward::agent {
namespace {

std::shared_ptr<const Font> font() {
  static const auto f = std::make_shared<const Font>(loadFont(SKYWARD_DEFAULT_FONT));
  return f;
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
  std::vector<Real> rewards;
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
  host.watch(p.keyboard);
  scheduleScript(p.keyboard, parseScript(script));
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
  Real sum = 0;
  for (Real r : agent.rewards) sum += r;
  EXPECT_FLOAT_EQ(sum, agent.score);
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
  EXPECT_THROW(Batch(0, 1, Config{}, font()), std::invalid_argument);
  EXPECT_THROW(Batch(2, 0, Config{}, font()), std::invalid_argument);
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
  std::vector<Final> one, three;
  const auto a = runBatch(1, &one);
  const auto b = runBatch(3, &three);
  EXPECT_EQ(a, b);
  ASSERT_EQ(one.size(), three.size());
  ASSERT_FALSE(one.empty());  // some episodes ended and the next ones began
  for (std::size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(one[i].frame, three[i].frame);
    EXPECT_EQ(one[i].score, three[i].score);
    EXPECT_EQ(one[i].truncated, three[i].truncated);
  }
}

TEST(AgentBatch, ABadActionIsRefusedBeforeAnyEnvironmentSteps) {
  Batch batch(3, 2, {}, font());
  batch.reset(1, nullptr);
  const int actions[] = {0, 9, 1};
  EXPECT_THROW(batch.step(actions, nullptr), std::invalid_argument);
  EXPECT_EQ(batch.env(0).frame(), 0);
}

}  // namespace
}  // namespace skyward::agent
