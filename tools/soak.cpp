// The soak: plays many headless games from one seed with random keys at random virtual times, and
// checks each run's exit code and messages, that nothing unfinished is left, and that the same
// input twice writes the same bytes.
//
//   skyward_soak --binary build-debug/skyward --games 300 --seed 7 --jobs 8
//
// Each game gets a random clock, speed and length (up to an hour) and a script of keys for every
// prompt: handicap texts with junk, Backspace and Esc, every warhead digit, Y and N, Ctrl-Break,
// F keys, arrows and fire. It runs twice, with a screenshot, the event log and, for the shorter
// ones, the WAV and snapshots; some runs are ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT on the
// way. Games that fail keep their folder; the others are removed.
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Settings {
  std::string binary;
  int games = 200;
  std::uint64_t seed = 1;
  int jobs = 8;
  std::string dir;
  std::int64_t maxMs = 3'600'000;
};

// One game: its options and its script.
struct Plan {
  std::vector<std::string> args;  // besides the outputs
  std::string script;
  bool breaks = false;  // the script types Ctrl-Break somewhere
  bool audio = false;
  std::int64_t snapshotEvery = 0;
  std::int64_t runMs = 0;
  std::size_t keys = 0;
};

std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

class Dice {
 public:
  explicit Dice(std::uint64_t seed) : rng_(seed) {}
  std::int64_t between(std::int64_t lo, std::int64_t hi) {  // lo..hi inclusive
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
  }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  // Spread evenly over the orders of magnitude from lo to hi.
  std::int64_t logBetween(std::int64_t lo, std::int64_t hi) {
    double l = std::log(static_cast<double>(lo)), h = std::log(static_cast<double>(hi));
    double v = std::exp(std::uniform_real_distribution<double>(l, h)(rng_));
    return std::clamp(static_cast<std::int64_t>(v), lo, hi);
  }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& a) {
    return a[static_cast<std::size_t>(between(0, static_cast<std::int64_t>(N) - 1))];
  }

 private:
  std::mt19937_64 rng_;
};

// A quoted text of junk: printable characters, the quote and the backslash escaped.
std::string junkText(Dice& d) {
  std::string s = "\"";
  for (std::int64_t n = d.between(1, 8); n > 0; --n) {
    auto c = static_cast<char>(d.between(32, 126));
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + "\"";
}

// breaks: whether this game may type Ctrl-Break (which ends a game at the handicap prompt); set
// once it has.
std::string randomToken(Dice& d, bool mayBreak, bool& breaks) {
  static constexpr std::array<const char*, 14> kKeys{"Enter", "Esc",  "Backspace", "Tab",   "Space",
                                                     "Up",    "Down", "Left",      "Right", "Y",
                                                     "N",     "y",    "n",         "Space"};
  static constexpr std::array<const char*, 10> kFKeys{"F1", "F2", "F3", "F4", "F5",
                                                      "F6", "F7", "F8", "F9", "F10"};
  int kind = static_cast<int>(d.between(0, 99));
  if (kind < 45) return d.pick(kKeys);
  if (kind < 65) return std::to_string(d.between(0, 9));  // handicaps and warheads
  if (kind < 75) return junkText(d);
  if (kind < 82) return d.pick(kFKeys);
  if (kind < 84) {
    if (!mayBreak) return "Backspace";
    breaks = true;
    return "Ctrl-Break";
  }
  if (kind < 92) return "\"" + std::to_string(d.between(-40000, 40000)) + "\"";
  auto c = static_cast<char>(d.between(33, 126));
  if (c == '#' || c == '"') return "Esc";
  return std::string(1, c);
}

Plan makePlan(std::uint64_t seed, int game, std::int64_t maxMs) {
  Dice d(splitmix(seed ^ splitmix(static_cast<std::uint64_t>(game))));
  Plan p;
  // A quarter of the runs spread over every order of magnitude, the rest long.
  p.runMs = d.chance(0.25) ? d.logBetween(1, maxMs)
                           : d.between(std::max<std::int64_t>(1, maxMs / 20), maxMs);
  p.args = {"--clock",
            fmt::format("{:02}:{:02}:{:02}.{:02}", d.between(0, 23), d.between(0, 59),
                        d.between(0, 59), d.between(0, 99)),
            "--run-for", std::to_string(p.runMs)};
  if (d.chance(0.3)) {
    static constexpr std::array<const char*, 8> kSpeeds{"0.5", "2",   "0.25", "4",
                                                        "1.5", "0.1", "10",   "0.001"};
    p.args.insert(p.args.end(), {"--speed", d.pick(kSpeeds)});
  }
  p.audio = p.runMs <= 120'000;
  if (p.runMs <= 600'000 && d.chance(0.3)) p.snapshotEvery = std::max<std::int64_t>(1, p.runMs / 8);

  std::string& s = p.script;
  s = fmt::format("# soak game {} of seed {}\n", game, seed);
  std::int64_t t = 0;
  const bool mayBreak = d.chance(0.15);  // the others play on past the handicap prompt
  // Most games go through the prompts into play early: a handicap, then a warhead digit.
  if (d.chance(0.7)) {
    t = d.between(200, 6000);
    s += fmt::format("{} \"{}\" Enter\n", t, d.between(0, 5));
    t += d.between(100, 3000);
    s += fmt::format("{} {}\n", t, d.between(0, 9));
    t += d.between(100, 2000);
    s += fmt::format("{} Space\n", t);
    p.keys += 4;
  }
  while (p.keys < 20'000) {
    int gap = static_cast<int>(d.between(0, 99));
    t += gap < 10 ? 0 : gap < 95 ? d.between(20, 1500) : d.logBetween(2000, 300'000);
    if (t >= p.runMs) break;
    s += std::to_string(t);
    for (std::int64_t n = d.between(1, 3); n > 0; --n) {
      s += ' ' + randomToken(d, mayBreak, p.breaks);
      ++p.keys;
    }
    s += '\n';
  }
  return p;
}

struct Run {
  int exitCode = -1;  // 128 + n for a signal the run died of
  std::string err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the binary; when signal is set, sends it after delayMs of real time.
Run runOnce(const Settings& st, const std::vector<std::string>& args, const fs::path& errFile,
            int signal = 0, int delayMs = 0) {
  std::vector<std::string> words{st.binary};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, st.binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Run r;
  if (rc != 0) {
    r.err = fmt::format("cannot start {}: {}", st.binary, std::strerror(rc));
    return r;
  }
  if (signal != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(pid, signal);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = slurp(errFile);
  return r;
}

// The files a run wrote, by name, with their bytes.
std::map<std::string, std::string> filesIn(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().filename() != "stderr") {
      files[e.path().lexically_relative(dir).string()] = slurp(e.path());
    }
  }
  return files;
}

std::vector<std::string> outputArgs(const Plan& p, const fs::path& dir) {
  std::vector<std::string> a{"--headless",
                             "--input",
                             (dir.parent_path() / "input.txt").string(),
                             "--screenshot",
                             (dir / "screen.png").string(),
                             "--events",
                             (dir / "events.jsonl").string()};
  if (p.audio) a.insert(a.end(), {"--audio", (dir / "sound.wav").string()});
  if (p.snapshotEvery > 0) {
    a.insert(a.end(), {"--snapshot-every", std::to_string(p.snapshotEvery), "--snapshot-dir",
                       (dir / "snaps").string()});
  }
  return a;
}

bool sanitizerReport(const std::string& err) {
  return err.find("Sanitizer") != std::string::npos ||
         err.find("runtime error:") != std::string::npos;
}

struct Tally {
  std::mutex m;
  int games = 0, failures = 0, signalled = 0, battles = 0, outcomes = 0;
  std::map<int, int> exitCodes;
  std::int64_t virtualMs = 0, keys = 0;
  std::vector<std::string> failed;
};

// Plays one game twice (and sometimes a third time, interrupted); the faults found, if any.
std::vector<std::string> playGame(const Settings& st, int game, Tally& tally) {
  const Plan plan = makePlan(st.seed, game, st.maxMs);
  const fs::path dir = fs::path(st.dir) / fmt::format("game{:05}", game);
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  {
    std::ofstream(dir / "input.txt", std::ios::binary) << plan.script;
    std::ofstream args(dir / "args.txt");
    for (const auto& a : plan.args) args << a << '\n';
  }
  std::vector<std::string> faults;
  std::array<Run, 2> runs;
  std::array<std::map<std::string, std::string>, 2> files;
  for (int i = 0; i < 2; ++i) {
    const fs::path out = dir / (i == 0 ? "a" : "b");
    auto args = plan.args;
    auto more = outputArgs(plan, out);
    args.insert(args.end(), more.begin(), more.end());
    runs[i] = runOnce(st, args, out / "stderr");
    files[i] = filesIn(out);
  }
  const Run& r = runs[0];
  if (sanitizerReport(r.err)) faults.push_back("a sanitizer report");
  if (r.exitCode == 0) {
    if (!r.err.empty()) faults.push_back("exit 0 with a message: " + r.err.substr(0, 200));
  } else if (r.exitCode == 1) {
    if (!plan.breaks || r.err != "skyward: *Break*\n") {
      faults.push_back(fmt::format("exit 1{}: {}", plan.breaks ? "" : " with no Ctrl-Break typed",
                                   r.err.substr(0, 200)));
    }
  } else {
    faults.push_back(fmt::format("exit code {}: {}", r.exitCode, r.err.substr(0, 200)));
  }
  if (runs[1].exitCode != r.exitCode || runs[1].err != r.err) {
    faults.push_back("the second run ended otherwise than the first");
  }
  for (const char* name : {"screen.png", "events.jsonl"}) {
    if (r.exitCode <= 1 && !files[0].count(name)) faults.push_back(std::string(name) + " missing");
  }
  if (plan.audio && r.exitCode <= 1 && !files[0].count("sound.wav")) {
    faults.push_back("sound.wav missing");
  }
  for (int i = 0; i < 2; ++i) {
    for (const auto& [name, bytes] : files[i]) {
      if (name.find(".partial-") != std::string::npos) faults.push_back(name + " left behind");
    }
  }
  if (files[0] != files[1]) {
    for (const auto& [name, bytes] : files[0]) {
      auto it = files[1].find(name);
      if (it == files[1].end() || it->second != bytes) {
        faults.push_back(name + " differs between two runs of the same input");
      }
    }
    if (files[1].size() != files[0].size()) faults.push_back("the two runs wrote other files");
  }

  // One game in eight is played a third time and ended by a signal somewhere on its way.
  bool signalled = false;
  if (splitmix(st.seed + static_cast<std::uint64_t>(game) * 77) % 8 == 0) {
    signalled = true;
    const fs::path out = dir / "c";
    fs::create_directories(out);
    auto args = plan.args;
    auto more = outputArgs(plan, out);
    args.insert(args.end(), more.begin(), more.end());
    constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    int sig = kStopSignals[game % 4];
    Run c = runOnce(st, args, out / "stderr", sig, static_cast<int>(game % 50));
    auto left = filesIn(out);
    if (sanitizerReport(c.err)) faults.push_back("a sanitizer report when interrupted");
    if (c.exitCode == 128 + sig) {
      for (const auto& [name, bytes] : left) {
        if (!name.starts_with("snaps/")) faults.push_back(name + " left by an interrupted run");
      }
    } else if (c.exitCode != r.exitCode) {
      faults.push_back(fmt::format("an interrupted run exited {}", c.exitCode));
    } else if (left != files[0]) {
      faults.push_back("a run the signal came too late for wrote other files");
    }
    for (const auto& [name, bytes] : left) {
      if (name.find(".partial-") != std::string::npos) faults.push_back(name + " left behind");
    }
  }

  const std::string& events = files[0].count("events.jsonl") ? files[0].at("events.jsonl") : "";
  std::lock_guard lock(tally.m);
  ++tally.games;
  tally.signalled += signalled;
  ++tally.exitCodes[r.exitCode];
  tally.virtualMs += plan.runMs;
  tally.keys += static_cast<std::int64_t>(plan.keys);
  tally.battles += events.find("\"game_start\"") != std::string::npos;
  for (std::size_t at = events.find("\"outcome\""); at != std::string::npos;
       at = events.find("\"outcome\"", at + 1)) {
    ++tally.outcomes;
  }
  if (!faults.empty()) {
    ++tally.failures;
    tally.failed.push_back(dir.string());
  } else {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  return faults;
}

int usage() {
  std::cerr << "usage: skyward_soak --binary PATH [--games N] [--seed S] [--jobs J] [--dir DIR] "
               "[--max-ms MS]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Settings st;
  try {
    for (int i = 1; i < argc; ++i) {
      std::string a = argv[i];
      if (i + 1 >= argc) return usage();
      std::string v = argv[++i];
      if (a == "--binary") {
        st.binary = v;
      } else if (a == "--games") {
        st.games = std::stoi(v);
      } else if (a == "--seed") {
        st.seed = std::stoull(v);
      } else if (a == "--jobs") {
        st.jobs = std::max(1, std::stoi(v));
      } else if (a == "--dir") {
        st.dir = v;
      } else if (a == "--max-ms") {
        st.maxMs = std::max<std::int64_t>(1, std::stoll(v));
      } else {
        return usage();
      }
    }
  } catch (const std::exception&) {
    return usage();
  }
  if (st.binary.empty()) return usage();
  if (st.dir.empty()) {
    std::string pattern = (fs::temp_directory_path() / "skyward-soak-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::cerr << "skyward_soak: cannot make a scratch folder\n";
      return 2;
    }
    st.dir = pattern;
  }
  fs::create_directories(st.dir);
  // A sanitizer's finding must not pass for the program's own exit code 1.
  setenv("ASAN_OPTIONS", "exitcode=99:detect_leaks=1", 0);
  setenv("UBSAN_OPTIONS", "exitcode=98:print_stacktrace=1", 0);

  std::cout << fmt::format("soak: {} games from seed {} on {} jobs, {} ({})\n", st.games, st.seed,
                           st.jobs, st.binary, st.dir)
            << std::flush;
  const auto started = std::chrono::steady_clock::now();
  Tally tally;
  std::atomic<int> next{0};
  std::mutex printing;
  std::vector<std::thread> workers;
  for (int j = 0; j < st.jobs; ++j) {
    workers.emplace_back([&] {
      for (int g = next++; g < st.games; g = next++) {
        auto faults = playGame(st, g, tally);
        if (faults.empty()) continue;
        std::lock_guard lock(printing);
        std::cout << fmt::format("soak: game {} FAILED ({}):\n", g,
                                 (fs::path(st.dir) / fmt::format("game{:05}", g)).string());
        for (const auto& f : faults) std::cout << "  " << f << '\n';
        std::cout << std::flush;
      }
    });
  }
  for (auto& w : workers) w.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::string codes;
  for (const auto& [code, n] : tally.exitCodes) codes += fmt::format(" {}x exit {}", n, code);
  std::cout << fmt::format(
      "soak: {} games, {} failed; {:.1f} virtual hours, {} keys, {} games reached play, {} "
      "battles ended, {} runs interrupted by a signal;{}; {:.1f} s\n",
      tally.games, tally.failures, static_cast<double>(tally.virtualMs) / 3.6e6, tally.keys,
      tally.battles, tally.outcomes, tally.signalled, codes, seconds);
  if (tally.failures == 0) {
    std::error_code ec;
    fs::remove_all(st.dir, ec);
  }
  return tally.failures == 0 ? 0 : 1;
}
