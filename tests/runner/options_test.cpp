// The command line: the values it takes, and every bad one refused with the option named.
#include "runner/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "platform/costs.h"

namespace skyward {
namespace {

// These tests call the option parser inside the test process, with string streams standing in for
// standard output and error. The parse helper builds the argument list and returns the parser's
// result together with both texts. When a run should go ahead, parsed.options holds a value; after
// help, version or a refusal it is empty, and exitCode is 0 or 2. Most tests walk a table of
// command lines, while the last two call parseTimeOfDay directly and lay a recording's header over
// parsed options.
struct Outcome {
  ParsedOptions parsed;
  std::string out, err;
};

// The arguments are taken by value, so putting the program's name in front changes only this copy;
// without it the first option would stand in the name's place. No null pointer follows the last
// argument, so the count alone marks the end. Unless a test says otherwise, the parser is told
// only of the options named.
Outcome parse(std::vector<const char*> args, OptionsDeclared declared = OptionsDeclared::Named) {
  args.insert(args.begin(), "skyward");
  std::ostringstream out, err;
  auto parsed = parseOptions(static_cast<int>(args.size()), args.data(), out, err, declared);
  return {std::move(parsed), out.str(), err.str()};
}

TEST(Options, DefaultsWithoutArguments) {
  auto r = parse({});
  // Ends the test here on failure, since the next line dereferences the optional.
  ASSERT_TRUE(r.parsed.options);
  const Options& o = *r.parsed.options;
  EXPECT_FALSE(o.headless);
  EXPECT_EQ(o.runForMs, 3'600'000);
  // Tells the default of one hour (3,600,000 ms) apart from the same length asked for on the
  // command line.
  EXPECT_FALSE(o.runForGiven);
  // As long as no field is negative, a zero sum means that all four are zero, that is 00:00:00.00.
  EXPECT_EQ(o.clock.hours + o.clock.minutes + o.clock.seconds + o.clock.hundredths, 0);
  EXPECT_EQ(o.speed, 1.0);
  EXPECT_EQ(o.font, "");  // the default font
  EXPECT_EQ(o.snapshotEveryMs, 0);
  EXPECT_TRUE(o.input.empty() && o.screenshot.empty() && o.audio.empty() && o.events.empty());
}

TEST(Options, TakesEveryOption) {
  auto r = parse({"--headless",  "--input",          "keys.txt", "--clock",
                  "13:05:09.42", "--run-for",        "2500",     "--screenshot",
                  "end.png",     "--snapshot-every", "250",      "--snapshot-dir",
                  "snaps",       "--audio",          "a.wav",    "--events",
                  "e.jsonl",     "--font",           "f.psf",    "--speed",
                  "2.5",         "--scale",          "4",        "--fullscreen",
                  "--mute",      "--record",         "rec.txt"});
  ASSERT_TRUE(r.parsed.options) << r.err;
  const Options& o = *r.parsed.options;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.input, "keys.txt");
  EXPECT_EQ(o.clock.hours, 13);
  EXPECT_EQ(o.clock.minutes, 5);
  EXPECT_EQ(o.clock.seconds, 9);
  EXPECT_EQ(o.clock.hundredths, 42);
  EXPECT_EQ(o.runForMs, 2500);
  EXPECT_TRUE(o.runForGiven);
  EXPECT_EQ(o.screenshot, "end.png");
  EXPECT_EQ(o.snapshotEveryMs, 250);
  EXPECT_EQ(o.snapshotDir, "snaps");
  EXPECT_EQ(o.audio, "a.wav");
  EXPECT_EQ(o.events, "e.jsonl");
  EXPECT_EQ(o.font, "f.psf");
  // 2.5 has an exact binary form, so comparing with plain equality is sound here.
  EXPECT_EQ(o.speed, 2.5);
  EXPECT_EQ(o.scale, 4);
  EXPECT_TRUE(o.fullscreen);
  EXPECT_TRUE(o.mute);
  EXPECT_EQ(o.record, "rec.txt");
}

TEST(Options, HelpAndVersionEndWithZero) {
  auto help = parse({"--help"});
  // No options together with exit code 0 means that the text was printed and there is nothing left
  // to run. The text goes to out, whereas refusals go to err.
  EXPECT_FALSE(help.parsed.options);
  EXPECT_EQ(help.parsed.exitCode, 0);
  EXPECT_THAT(help.out, testing::HasSubstr("--snapshot-every"));

  auto version = parse({"--version"});
  EXPECT_FALSE(version.parsed.options);
  EXPECT_EQ(version.parsed.exitCode, 0);
  EXPECT_EQ(version.out, std::string("skyward ") + SKYWARD_VERSION + "\n");
}

TEST(Options, RefusesBadOptionsNamingThem) {
  struct Case {
    std::vector<const char*> args;
    const char* named;
  };
  // The twenty nines exceed what 64 bits can hold and must be refused, not wrapped or clamped.
  // "nan" needs its own case because it compares false with every bound, so a test such as "not
  // above zero" lets it through. Each of the two snapshot options is refused without the other,
  // and the complaint has to mention the missing one.
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"stray"}, "stray"},
      {{"--run-for", "abc"}, "--run-for"},
      {{"--run-for", "0"}, "--run-for"},
      {{"--run-for", "-5"}, "--run-for"},
      {{"--run-for", "1.5"}, "--run-for"},
      {{"--run-for", "99999999999999999999"}, "--run-for"},
      {{"--run-for"}, "--run-for"},
      {{"--snapshot-every", "0", "--snapshot-dir", "d"}, "--snapshot-every"},
      {{"--snapshot-every", "100"}, "--snapshot-dir"},
      {{"--snapshot-dir", "d"}, "--snapshot-every"},
      {{"--speed", "0"}, "--speed"},
      {{"--speed", "-1"}, "--speed"},
      {{"--speed", "fast"}, "--speed"},
      {{"--speed", "nan"}, "--speed"},
      {{"--speed", "inf"}, "--speed"},
      {{"--scale", "0"}, "--scale"},
      {{"--scale", "x"}, "--scale"},
      {{"--clock", "24:00:00.00"}, "--clock"},
      {{"--clock", "noon"}, "--clock"},
      {{"--clock", ""}, "--clock"},
  };
  for (const auto& c : cases) {
    // Several cases expect the same option to be named, so the trace shows the whole command line
    // to tell them apart.
    std::string joined;
    for (const char* a : c.args) joined += std::string(a) + " ";
    SCOPED_TRACE(joined);
    auto r = parse(c.args);
    EXPECT_FALSE(r.parsed.options);
    EXPECT_EQ(r.parsed.exitCode, 2);
    EXPECT_THAT(r.err, testing::StartsWith("skyward: "));
    EXPECT_THAT(r.err, testing::HasSubstr(c.named));
    // Counts line breaks: exactly one, so the message is ended and no second line follows it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
  }
}

// Each refusal in the program's own words, not the option parser's.
TEST(Options, RefusalsAreOneLineInTheProgramsWords) {
  struct Case {
    std::vector<const char*> args;
    const char* says;
  };
  // Only the first surplus word is reported: "stray words" names "stray", and in "--scale 3 4" the
  // 3 is the option's value, so 4 is blamed. In the last case the argument holds a real escape
  // byte, and the message must show it as the four characters \x1B, so that it cannot control the
  // terminal.
  const Case cases[] = {
      {{"--bogus"}, "--bogus: no such option"},
      {{"-x"}, "-x: no such option"},
      {{"stray", "words"}, "\"stray\": skyward takes options only, not other words"},
      {{"--scale", "3", "4"}, "\"4\": skyward takes options only, not other words"},
      {{"--input"}, "--input: needs a value"},
      {{"--events", "a", "--events", "b"}, "--events: given more than once; give it once"},
      {{"--snapshot-every", "100"}, "--snapshot-every needs --snapshot-dir as well"},
      {{"--aspect", "5:4"}, "--aspect: \"5:4\" is not 4:3 or square"},
      {{"--scale", "x"}, "--scale: \"x\" is not a whole number"},
      {{"--bo\x1B[2Jgus"}, "--bo\\x1B[2Jgus: no such option"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    auto r = parse(c.args);
    EXPECT_EQ(r.parsed.exitCode, 2);
    // The whole text is compared, including the hint at the end, so any change of wording in the
    // parser has to be made here too.
    EXPECT_EQ(r.err, std::string("skyward: ") + c.says + " (skyward --help lists the options)\n");
  }
}

TEST(Options, TheWindowsOptionsGivenAreNamed) {
  auto r = parse({"--headless", "--fullscreen", "--volume", "50", "--record", "r.txt"});
  ASSERT_TRUE(r.parsed.options);
  // Values are left out, so 50 does not appear. Neither does --record, although it was given: this
  // list is for options that a headless run leaves alone, and it refuses that one.
  EXPECT_EQ(r.parsed.options->windowOnly, (std::vector<std::string>{"--fullscreen", "--volume"}));
}

// The parser is told only of the options a command line names; every outcome (the options read,
// the exit code, every byte printed) is the one it gives when told of all of them.
TEST(Options, DeclaringOnlyTheNamedOptionsChangesNothing) {
  // The hard lines are those where a word looks like an option but may be a value, as in "--input
  // --run-for 5" or "--input=--run-for", or where it follows a bare "--". Others mix two errors,
  // such as "--run-for x --bogus", where both ways must pick the same one to report. The table
  // does not say which outcome is right, only that the two agree.
  const std::vector<std::vector<const char*>> lines = {
      {},
      {"--headless", "--input", "keys.txt", "--run-for", "81900", "--events", "e.jsonl"},
      {"--headless", "--run-for=2500", "--clock=13:05:09.42", "--speed=2.5"},
      {"--version"},
      {"--headless", "--version"},
      {"--help"},
      {"-h"},
      {"--headless", "--help"},
      {"--input", "--headless"},
      {"--input", "--bogus"},
      {"--input", "--run-for", "5"},
      {"--input=--run-for", "--run-for", "5"},
      {"--input="},
      {"--input", ""},
      {"--input"},
      {"--run-for", "-5"},
      {"--run-for", "0"},
      {"--run-for", "5", "--run-for", "6"},
      {"--run-for", "5", "6"},
      {"--run-for", "x", "--bogus"},
      {"--bogus", "--run-for", "x"},
      {"--headless", "stray"},
      {"--headless=false"},
      {"--headless=maybe"},
      {"--headless", "--headless"},
      {"--", "--headless"},
      {"--headless", "--", "--run-for", "5"},
      {"--snapshot-every", "100"},
      {"--snapshot-dir", "d"},
      {"--snapshot-every", "0", "--snapshot-dir", "d"},
      {"--snapshot-every", "100", "--snapshot-dir", "d", "--screenshot", "s.png"},
      {"--clock", ""},
      {"--clock", "noon"},
      {"--speed", "fast", "--scale", "x"},
      {"--scale", "4", "--fullscreen", "--mute", "--aspect", "square", "--volume", "50",
       "--pause-on-blur", "--no-settings", "--record", "r.txt", "--force"},
      {"--aspect", "5:4"},
      {"--volume", "101"},
      {"--font", "f.psf", "--audio", "a.wav", "--events", "a", "--events", "b"},
      {"--Headless"},
      {"-headless"},
      {"--bo\x1B[2Jgus", "--headless"},
      {"---headless"},
      {"-"},
  };
  for (const auto& line : lines) {
    std::string joined;
    for (const char* a : line) joined += std::string(a) + " ";
    SCOPED_TRACE(joined);
    const auto named = parse(line, OptionsDeclared::Named);
    const auto all = parse(line, OptionsDeclared::All);
    // Compares the optionals: two refusals are equal because both are empty, so the exit code and
    // the texts below have to tell them apart.
    EXPECT_EQ(named.parsed.options, all.parsed.options);
    EXPECT_EQ(named.parsed.exitCode, all.parsed.exitCode);
    EXPECT_EQ(named.out, all.out);
    EXPECT_EQ(named.err, all.err);
  }
}

TEST(Options, TimeOfDay) {
  struct Case {
    const char* text;
    bool valid;
    // Read only when valid is true; the refused cases leave it at zeros.
    TimeOfDay t;
  };
  // The hour may have one digit ("7:05:00.10") but minutes may not ("12:0:00.00"). Hundredths are
  // either absent, which gives 0, or exactly two digits: ".5", ".100" and a bare "." are refused.
  // A leading space or a trailing letter also fails, so the whole text has to match.
  const Case cases[] = {
      {"00:00:00.00", true, {0, 0, 0, 0}},
      {"23:59:59.99", true, {23, 59, 59, 99}},
      {"7:05:00.10", true, {7, 5, 0, 10}},
      {"12:30:15", true, {12, 30, 15, 0}},
      {"24:00:00.00", false, {}},
      {"12:60:00.00", false, {}},
      {"12:00:60.00", false, {}},
      {"12:00:00.100", false, {}},
      {"12:00:00.5", false, {}},
      {"12:0:00.00", false, {}},
      {"123:00:00.00", false, {}},
      {"12:00:00.", false, {}},
      {"12:00", false, {}},
      {"-1:00:00.00", false, {}},
      {" 12:00:00.00", false, {}},
      {"12:00:00.00x", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = parseTimeOfDay(c.text);
    ASSERT_EQ(t.has_value(), c.valid);
    // A refused text has no fields to compare, and reading the empty optional would be undefined.
    if (!t) continue;
    EXPECT_EQ(t->hours, c.t.hours);
    EXPECT_EQ(t->minutes, c.t.minutes);
    EXPECT_EQ(t->seconds, c.t.seconds);
    EXPECT_EQ(t->hundredths, c.t.hundredths);
  }
}

TEST(RecordedRun, TheCommandLineWinsOverTheRecording) {
  // Format and revision come from the program's own constants, so the header stays current when
  // they change. The clock and the speed of 2.0 differ from the defaults, which makes it visible
  // when they are applied.
  const RecordingHeader recorded{kRecordingFormat, costs::kRevision, TimeOfDay{7, 5, 9, 42}, 2.0};
  auto plain = parse({"--headless"});
  ASSERT_TRUE(plain.parsed.options);
  Options o = *plain.parsed.options;
  // Neither --clock nor --speed was given, so both are taken from the header.
  applyRecordedRun(o, recorded);
  EXPECT_EQ(o.clock.hours, 7);
  EXPECT_EQ(o.speed, 2.0);

  // The speed given equals the default of 1.0. It must still win over the recorded 2.0, so having
  // been given has to be remembered apart from the value; comparing with the default would miss
  // it.
  auto named = parse({"--headless", "--clock", "01:02:03.04", "--speed", "1"});
  ASSERT_TRUE(named.parsed.options);
  o = *named.parsed.options;
  applyRecordedRun(o, recorded);
  EXPECT_EQ(o.clock.hours, 1);
  EXPECT_EQ(o.speed, 1.0);
}

}  // namespace
}  // namespace skyward
