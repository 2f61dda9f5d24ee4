// The program's entry: how each way of ending a run is reported and what it leaves behind.
#include "app/entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hosts/headless/host.h"
#include "platform/error.h"

namespace skyward {
namespace {

struct EntryTest : testing::Test {
  HeadlessHost host;
  Font font;
  Platform p{host, font};
};

TEST_F(EntryTest, EachEndGivesItsResult) {
  struct Case {
    const char* name;
    std::function<void(Game&)> program;
    RunEnd end;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {"ProgramEnded", [](Game&) { throw ProgramEnded{}; }, RunEnd::Ended, 0, ""},
      {"TimeUp", [](Game&) { throw RunEnded{}; }, RunEnd::TimeUp, 0, ""},
      {"IllegalFunctionCall", [](Game&) { throw StopError(kIllegalFunctionCall); }, RunEnd::Stopped,
       1, kIllegalFunctionCall},
      {"Break", [](Game&) { throw StopError(kBreak); }, RunEnd::Stopped, 1, kBreak},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    RunResult r = runToEnd(p, nullptr, c.program);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(err, c.message.empty() ? "" : "skyward: " + c.message + "\n");
  }
}

TEST_F(EntryTest, TheGameSeesTheObserver) {
  GameEvents observer;
  GameEvents* seen = nullptr;
  runToEnd(p, &observer, [&](Game& g) {
    seen = g.watcher;
    throw ProgramEnded{};
  });
  EXPECT_EQ(seen, &observer);
}

TEST_F(EntryTest, TheEndOfTheRunDuringTheStopMessageIsStillAStop) {
  p.clock.setDeadline(1);  // every further charge ends the run
  testing::internal::CaptureStderr();
  RunResult r = runToEnd(p, nullptr, [](Game&) { throw StopError(kOutOfMemory); });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.end, RunEnd::Stopped);
  EXPECT_EQ(r.exitCode, 1);
}

// Closing the window ends the program at the next step of time, also while a stop's message is
// being shown: the message still reaches stderr, and the run is still a stop.
TEST_F(EntryTest, ClosingTheWindowDuringTheStopMessageIsStillAStop) {
  bool closed = false;
  p.clock.addListener([&](Cycles, Cycles) {
    if (closed) throw ProgramEnded{};
  });
  testing::internal::CaptureStderr();
  RunResult r = runToEnd(p, nullptr, [&](Game&) {
    closed = true;
    throw StopError(kIllegalFunctionCall);
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("skyward: ") + kIllegalFunctionCall + "\n");
  EXPECT_EQ(r.end, RunEnd::Stopped);
  EXPECT_EQ(r.exitCode, 1);
}

// The tests below need the finished screen: they pass once it is merged.
class EntryOnFinishedScreen : public EntryTest {};

// Finds text in the rows of the text screen.
bool onScreen(const Display& d, const std::string& text) {
  for (const auto& row : d.cells) {
    std::string s;
    for (int c = 0; c < d.width; ++c) s += static_cast<char>(row[static_cast<std::size_t>(c)].ch);
    if (s.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(EntryOnFinishedScreen, AStopShowsItsMessageOnTheScreen) {
  testing::internal::CaptureStderr();
  runToEnd(p, nullptr, [](Game& g) {
    g.platform.screen.printText("HELLO", false);
    throw StopError(kIllegalFunctionCall);
  });
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(onScreen(p.screen.display(), "HELLO"));
  EXPECT_TRUE(onScreen(p.screen.display(), kIllegalFunctionCall));
}

TEST_F(EntryOnFinishedScreen, TheProgramEndRestoresTheStartingScreenButTheEndOfARunDoesNot) {
  struct Case {
    const char* name;
    bool timeUp;
    ScreenMode after;
  };
  const Case cases[] = {{"Ended", false, ScreenMode::kText},
                        {"TimeUp", true, ScreenMode::kGraphics}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessHost h;
    Platform q(h, font);
    q.clock.setDeadline(cyclesFromMs(60'000));
    runToEnd(q, nullptr, [&](Game& g) {
      g.platform.screen.setScreenMode(1, 0);
      if (c.timeUp) g.platform.clock.advanceTo(g.platform.clock.deadline());
      throw ProgramEnded{};
    });
    EXPECT_EQ(q.screen.display().mode, c.after);
  }
}

}  // namespace
}  // namespace skyward
