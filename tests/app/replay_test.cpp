// Whole runs replayed from key scripts: the screen at the end, the event log and every tone the
// speaker sounded, each compared with the recorded files of its case.
//
// Each case is a folder tests/fixtures/replay/<case>/ holding
//   input.txt    the keys typed (an input script, as for --input)
//   args         further options of the run, e.g. --clock 12:00:00.00 --run-for 9000
//   screen.png   the screen at the end of the run, one image pixel per screen pixel
//   events.jsonl the event log, as --events writes it
//   tones.txt    every tone and silence queued, one a line: <start cycles> <end cycles> <Hz>
// The runs go through the program's own entry in the test process; one of them also through the
// built binary, whose --screenshot and --events must give the same files.
//
// After a deliberate change of what the program shows, sounds or logs, rewrite the recorded files
// with
//   SKYWARD_REGENERATE=1 ./build/tests/skyward_tests --gtest_filter='Replay*'
// then look at every screen.png (any image viewer, zoomed in) and read the diff of events.jsonl
// and tones.txt before committing them: the diff is reviewed like code. A run that differs writes
// its own files to a temporary folder and names it in the failure, with the first pixel or line
// that differs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/entry.h"
#include "app/event_log.h"
#include "hosts/headless/host.h"
#include "hosts/headless/script.h"
#include "io/font_file.h"
#include "io/png_file.h"
#include "platform/font.h"
#include "platform/platform.h"
#include "platform/render.h"
#include "runner/options.h"
#include "tests/files.h"

namespace fs = std::filesystem;

namespace skyward {
namespace {

struct ReplayCase {
  const char* name;
  RunEnd end;  // how the run ends: the time given by --run-for, or the program's own end
};

const ReplayCase kCases[] = {
    {"splash", RunEnd::TimeUp},   {"handicap-redo", RunEnd::TimeUp}, {"briefing", RunEnd::TimeUp},
    {"controls", RunEnd::TimeUp}, {"battle", RunEnd::TimeUp},        {"defeat", RunEnd::TimeUp},
    {"quit", RunEnd::Ended},
};

// The case run through the binary as well.
constexpr const char* kBinaryCase = "battle";

bool regenerating() {
  const char* v = std::getenv("SKYWARD_REGENERATE");
  return v != nullptr && std::string(v) == "1";
}

fs::path caseDir(const std::string& name) {
  return fs::path(SKYWARD_FIXTURES) / "replay" / name;
}

// A folder of its own for what a run made, emptied first.
fs::path scratchDir(const std::string& what) {
  fs::path dir = fs::temp_directory_path() / ("skyward_replay_" + std::to_string(getpid())) / what;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

using testfiles::slurp;
using testfiles::spit;

// The words of the case's args file.
std::vector<std::string> caseArgs(const std::string& name) {
  std::istringstream in(slurp(caseDir(name) / "args"));
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string tonesText(const std::vector<Tone>& schedule) {
  std::string s;
  for (const Tone& t : schedule) {
    s += std::to_string(t.start) + " " + std::to_string(t.end) + " " + std::to_string(t.frequency) +
         "\n";
  }
  return s;
}

// The first line (from 1) where two texts differ, with both versions of it.
std::string firstDifferentLine(const std::string& expected, const std::string& actual) {
  std::istringstream e(expected), a(actual);
  std::string le, la;
  for (int line = 1;; ++line) {
    const bool he = static_cast<bool>(std::getline(e, le));
    const bool ha = static_cast<bool>(std::getline(a, la));
    if (!he && !ha) return "the texts differ only in their line ends";
    if (!he || !ha || le != la) {
      return "line " + std::to_string(line) + " differs: expected \"" +
             (he ? le : std::string("<end>")) + "\", got \"" + (ha ? la : std::string("<end>")) +
             "\"";
    }
  }
}

// Empty when the images are the same; otherwise where they first differ and by how much.
std::string imageDifference(const Image& expected, const Image& actual) {
  if (expected.width != actual.width || expected.height != actual.height) {
    return "the size differs: expected " + std::to_string(expected.width) + "x" +
           std::to_string(expected.height) + ", got " + std::to_string(actual.width) + "x" +
           std::to_string(actual.height);
  }
  int differing = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      if (expected.at(x, y) == actual.at(x, y)) continue;
      if (differing++ == 0) {
        firstX = x;
        firstY = y;
      }
    }
  }
  if (differing == 0) return {};
  auto hex = [](Rgb c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
    return std::string(buf);
  };
  return std::to_string(differing) + " pixels differ, the first at " + std::to_string(firstX) +
         "," + std::to_string(firstY) + ": expected " + hex(expected.at(firstX, firstY)) +
         ", got " + hex(actual.at(firstX, firstY));
}

// The recorded runs were made with the font of the Debian package console-data; without it they
// cannot be checked, and that is a failure, not a pass.
constexpr const char* kFontMissing = "the font " SKYWARD_DEFAULT_FONT
                                     " is missing: install the Debian package console-data "
                                     "(scripts/setup does)";

struct Replay {
  RunResult result;
  Display display;
  Image screen;
  std::string events, tones;
};

// Runs the case as `skyward --headless --input input.txt <args>` does, in this process.
Replay replay(const std::string& name, const Font& font) {
  std::vector<std::string> words{"skyward", "--headless"};
  for (auto& w : caseArgs(name)) words.push_back(w);
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  std::ostringstream out, err;
  const auto parsed = parseOptions(static_cast<int>(argv.size()), argv.data(), out, err);
  if (!parsed.options) throw std::runtime_error(name + "/args: " + err.str());
  const Options& o = *parsed.options;

  HeadlessHost host(o.clock);
  auto p = std::make_unique<Platform>(host, font);
  host.watch(p->keyQueue);
  p->clock.setSpeed(o.speed);
  p->clock.setDeadline(cyclesFromMs(o.runForMs));
  scheduleScript(p->keyQueue, loadScript((caseDir(name) / "input.txt").string()));
  std::ostringstream events;
  EventLog log(events, p->clock);
  ToneLog tones(p->speaker);

  Replay r;
  r.result = runToEnd(*p, &log);
  r.display = p->screen.display();
  r.screen = render(p->screen.display(), p->screen.font());
  r.events = events.str();
  r.tones = tonesText(tones.tones());
  return r;
}

class Replayed : public testing::TestWithParam<ReplayCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(SKYWARD_DEFAULT_FONT)) << kFontMissing;
    font_ = loadFont(SKYWARD_DEFAULT_FONT);
  }
  Font font_;
};

TEST_P(Replayed, MatchesTheRecordedRun) {
  const std::string name = GetParam().name;
  const fs::path dir = caseDir(name);
  ASSERT_TRUE(fs::exists(dir / "input.txt")) << dir << " has no input.txt";
  const Replay r = replay(name, font_);

  EXPECT_EQ(r.result.end, GetParam().end) << r.result.message;
  EXPECT_EQ(r.result.exitCode, 0) << r.result.message;
  if (r.result.end == RunEnd::Ended) {
    EXPECT_EQ(r.display.mode, ScreenMode::kText) << "the program ended on another screen";
  }

  if (regenerating()) {
    writePng((dir / "screen.png").string(), r.screen);
    spit(dir / "events.jsonl", r.events);
    spit(dir / "tones.txt", r.tones);
    GTEST_SKIP() << "rewrote the recorded files in " << dir;
  }

  for (const char* file : {"screen.png", "events.jsonl", "tones.txt"}) {
    ASSERT_TRUE(fs::exists(dir / file))
        << dir / file << " is missing; SKYWARD_REGENERATE=1 writes it";
  }
  const std::string screenDiff = imageDifference(readPng((dir / "screen.png").string()), r.screen);
  const std::string expectedEvents = slurp(dir / "events.jsonl");
  const std::string expectedTones = slurp(dir / "tones.txt");
  const bool same = screenDiff.empty() && r.events == expectedEvents && r.tones == expectedTones;
  if (same) return;

  const fs::path actual = scratchDir(name);
  writePng((actual / "screen.png").string(), r.screen);
  spit(actual / "events.jsonl", r.events);
  spit(actual / "tones.txt", r.tones);
  ADD_FAILURE() << "the run differs from " << dir << "; its own files are in " << actual;
  EXPECT_EQ(screenDiff, "") << "screen.png";
  if (r.events != expectedEvents) {
    ADD_FAILURE() << "events.jsonl: " << firstDifferentLine(expectedEvents, r.events);
  }
  if (r.tones != expectedTones) {
    ADD_FAILURE() << "tones.txt: " << firstDifferentLine(expectedTones, r.tones);
  }
}

INSTANTIATE_TEST_SUITE_P(Replay, Replayed, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReplayCase>& p) {
                           std::string n = p.param.name;
                           for (char& ch : n) {
                             if (ch == '-') ch = '_';
                           }
                           return n;
                         });

// Every recorded case is in the table, so none lies there untested.
TEST(ReplayFixtures, EveryFolderIsACase) {
  for (const auto& entry : fs::directory_iterator(fs::path(SKYWARD_FIXTURES) / "replay")) {
    const std::string name = entry.path().filename().string();
    bool listed = false;
    for (const auto& c : kCases) listed = listed || name == c.name;
    EXPECT_TRUE(listed) << entry.path() << " is not in the table of cases";
  }
}

// The command line path: the built binary, given the same script and options, writes the same
// screen and event log.
TEST(ReplayBinary, WritesTheRecordedFiles) {
  ASSERT_TRUE(fs::exists(SKYWARD_DEFAULT_FONT)) << kFontMissing;
  if (regenerating()) GTEST_SKIP() << "the recorded files are being rewritten";
  const fs::path dir = caseDir(kBinaryCase);
  const fs::path actual = scratchDir(std::string("binary_") + kBinaryCase);

  std::string cmd = std::string("'") + SKYWARD_BINARY + "' --headless";
  for (const auto& w : caseArgs(kBinaryCase)) cmd += " '" + w + "'";
  for (const auto& [option, file] :
       std::vector<std::pair<std::string, fs::path>>{{"--input", dir / "input.txt"},
                                                     {"--screenshot", actual / "screen.png"},
                                                     {"--events", actual / "events.jsonl"},
                                                     {"--audio", actual / "sound.wav"}}) {
    cmd += " " + option + " '" + file.string() + "'";
  }
  cmd += " 2>'" + (actual / "stderr").string() + "'";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << cmd;
  ASSERT_EQ(WEXITSTATUS(status), 0) << slurp(actual / "stderr");

  EXPECT_EQ(imageDifference(readPng((dir / "screen.png").string()),
                            readPng((actual / "screen.png").string())),
            "")
      << "its screenshot is " << actual / "screen.png";
  const std::string expectedEvents = slurp(dir / "events.jsonl");
  const std::string events = slurp(actual / "events.jsonl");
  if (events != expectedEvents) {
    ADD_FAILURE() << actual / "events.jsonl"
                  << ": " << firstDifferentLine(expectedEvents, events);
  }
  EXPECT_GT(fs::file_size(actual / "sound.wav"), 44u) << "the sound was not written";
  if (!HasFailure()) {
    fs::remove_all(actual);
    std::error_code ignored;
    fs::remove(actual.parent_path(), ignored);  // only when nothing else failed in it
  }
}

}  // namespace
}  // namespace skyward
