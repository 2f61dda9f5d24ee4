// The event log: one JSON object a line, stamped with virtual time.
#include "app/event_log.h"

#include <gtest/gtest.h>

#include <sstream>

namespace skyward {
namespace {

TEST(EventLog, WritesOneObjectPerEvent) {
  struct Case {
    const char* name;
    std::function<void(EventLog&)> event;
    // The expected line without its newline. In "Ended" the quotes are escaped and the newline at
    // the end of the reason is dropped, so the object stays on one line. That row needs the
    // delimiter x because its text contains a parenthesis followed by a quote, which would close a
    // plain raw string.
    const char* line;
  };
  const Case cases[] = {
      {"GameStart", [](EventLog& l) { l.gameStart(1, -2311); },
       R"({"t":2000,"event":"game_start","game":1,"seed":-2311})"},
      {"Launch", [](EventLog& l) { l.launch(3); }, R"({"t":2000,"event":"launch","slot":3})"},
      {"Split",
       [](EventLog& l) {
         // City 1 appears twice, and the list must keep both entries in the order given.
         l.split(4, {1, 1, 2, 5});
       },
       R"({"t":2000,"event":"split","parent":4,"targets":[1,1,2,5]})"},
      {"AllLaunched", [](EventLog& l) { l.allLaunched(); }, R"({"t":2000,"event":"all_launched"})"},
      {"Kill", [](EventLog& l) { l.kill(12, 120.0f); },
       R"({"t":2000,"event":"kill","slot":12,"score":120})"},
      {"KillFraction", [](EventLog& l) { l.kill(0, 37.5f); },
       R"({"t":2000,"event":"kill","slot":0,"score":37.5})"},
      {"GroundBurst", [](EventLog& l) { l.groundBurst(2, 5); },
       R"({"t":2000,"event":"ground_burst","slot":2,"city":5})"},
      {"Defeat", [](EventLog& l) { l.outcome(GameOutcome::Defeat, 240.0f); },
       R"({"t":2000,"event":"outcome","result":"defeat","score":240})"},
      {"Ended", [](EventLog& l) { l.ended("SIGHUP (the \"terminal\")\n"); },
       R"x({"t":2000,"event":"end","reason":"SIGHUP (the \"terminal\")"})x"},
      {"Victory", [](EventLog& l) { l.outcome(GameOutcome::Victory, 0.0f); },
       R"({"t":2000,"event":"outcome","result":"victory","score":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clock clock;
    // The clock is moved before the event is logged, which puts 2000 in each expected line.
    clock.advanceTo(cyclesFromMs(2000));
    std::ostringstream out;
    EventLog log(out, clock);
    c.event(log);
    EXPECT_EQ(out.str(), std::string(c.line) + "\n");
  }
}

// The check after each line ends the run at the first line that could not be written.
TEST(EventLog, TheCheckAfterEachLineMayEndTheRun) {
  Clock clock;
  std::ostringstream out;
  int lines = 0;
  // The log calls this after each line. The exception it throws at the second line passes through
  // launch to the caller.
  EventLog log(out, clock, [&] {
    if (++lines == 2) throw std::runtime_error("e.jsonl: cannot write the event log");
  });
  log.launch(0);
  EXPECT_THROW(log.launch(1), std::runtime_error);
  // Exactly one call per line: the first launch passed and the second threw.
  EXPECT_EQ(lines, 2);
}

TEST(EventLog, StampsEachLineWithTheClockAtThatMoment) {
  Clock clock;
  std::ostringstream out;
  EventLog log(out, clock);
  // A new clock stands at 0, so this line gets t 0; the later advance must not alter it.
  log.launch(0);
  clock.advanceTo(cyclesFromMs(1500) + 10);  // whole milliseconds, rounded down
  log.launch(1);
  EXPECT_EQ(out.str(),
            "{\"t\":0,\"event\":\"launch\",\"slot\":0}\n"
            "{\"t\":1500,\"event\":\"launch\",\"slot\":1}\n");
}

TEST(EventLog, WritesRealsAsWholeNumbersOrSevenDigits) {
  struct Case {
    Real value;
    const char* text;
  };
  // Whole numbers are written in full, as 16777216 shows with its eight digits, and negative zero
  // loses its sign. Other values are rounded to seven significant digits: 1234567.5 becomes
  // 1234568, and a third becomes 0.3333333. Zeros at the end are left out, so 0.1 stays short.
  const Case cases[] = {
      {120.0f, "120"},
      {0.0f, "0"},
      {-0.0f, "0"},
      {-40.0f, "-40"},
      {37.5f, "37.5"},
      {1.0f / 3.0f, "0.3333333"},
      {0.1f, "0.1"},
      {1234567.5f, "1234568"},
      {16777216.0f, "16777216"},
      {123456.7f, "123456.7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(jsonReal(c.value), c.text);
  }
}

}  // namespace
}  // namespace skyward
