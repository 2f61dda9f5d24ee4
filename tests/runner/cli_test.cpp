// The skyward binary: exit codes and messages for bad input, and the files a headless run writes.
#include "tests/runner/cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "io/png_file.h"
#include "platform/render.h"
#include "tests/files.h"

namespace fs = std::filesystem;

namespace skyward {
namespace {

using testfiles::slurp;
using testfiles::spit;

// The tests start the built skyward binary through the shell and compare its exit code, its
// captured output and the files it leaves. Scripts and fonts are placed with spit in the scratch
// folder the fixture makes, and results are read back with slurp. In these cases exit code 2 means
// a refused command line or input script, and 1 means a font, memory, output or window module that
// failed. A run overwrites the stdout and stderr files of the one before, but its Result holds
// their text, so earlier results stay usable.
TEST_F(Cli, HelpAndVersion) {
  auto version = run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("skyward ") + SKYWARD_VERSION + "\n");

  auto help = run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // This list is kept by hand: an option added to the program is not checked here until its name
  // is added too.
  for (const char* option :
       {"--headless", "--input", "--clock", "--run-for", "--screenshot", "--snapshot-every",
        "--snapshot-dir", "--audio", "--events", "--font", "--speed", "--scale", "--fullscreen",
        "--mute", "--record", "--aspect", "--volume", "--pause-on-blur"}) {
    EXPECT_THAT(help.out, testing::HasSubstr(option));
  }
  // The keys of every screen, and the window's own.
  for (const char* keys : {"handicap prompt", "warhead prompt", "controls screen", "battle",
                           "end screen", "F11", "F12", "Pause"}) {
    EXPECT_THAT(help.out, testing::HasSubstr(keys));
  }
  // Where Ctrl-Break stops the program, and what it is elsewhere.
  EXPECT_THAT(help.out, testing::HasSubstr("Ctrl-Break        Ctrl+C or Ctrl+Pause: stops the "
                                           "program while the handicap line\n"));
  EXPECT_THAT(help.out, testing::HasSubstr("character 3, which only the controls screen takes"));
}

TEST_F(Cli, BadOptionsExitWithTwoNamingTheOption) {
  struct Case {
    std::vector<std::string> args;
    // Text the complaint must contain. It can be an option that was not given: --snapshot-every
    // alone must name the missing --snapshot-dir.
    const char* named;
  };
  const Case cases[] = {
      {{"--headless", "--frobnicate"}, "--frobnicate"},
      {{"--headless", "--run-for", "soon"}, "--run-for"},
      {{"--headless", "--clock", "25:00:00.00"}, "--clock"},
      {{"--headless", "--speed", "-2"}, "--speed"},
      {{"--headless", "--snapshot-every", "100"}, "--snapshot-dir"},
      {{"--volume", "101"}, "--volume"},
      {{"--aspect", "wide"}, "--aspect"},
      {{"--headless"}, "--screenshot"},  // a headless run with nothing to write says what it needs
      {{"--headless", "--input", "/dev/null"}, "--events"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    auto r = run(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, testing::HasSubstr(c.named));
  }
}

// One command line serves both ways of running: the window's options are taken by a headless run,
// and named once.
TEST_F(Cli, AHeadlessRunNamesTheWindowsOptionsItLeavesAlone) {
  // The event log to /dev/null gives the run something to write; with no output at all it would be
  // refused with exit 2.
  auto r = run({"--headless", "--run-for", "100", "--events", "/dev/null", "--fullscreen", "--mute",
                "--scale", "2"});
  EXPECT_EQ(r.exitCode, 0);
  // The options come in another order than they were given (--fullscreen, --mute, --scale), so the
  // message does not follow the command line. The whole of stderr is compared, which also shows
  // that nothing is named twice.
  EXPECT_EQ(r.err,
            "skyward: --scale, --fullscreen, --mute: options for the window; a headless run has "
            "none and leaves them alone\n");
}

// A script too large for the memory the run may have is refused in one line naming it, exit 1.
TEST_F(Cli, AScriptBeyondTheMemoryAllowedIsNamed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
  {
    // The inner block closes the stream, and so flushes the script to the file, before the binary
    // reads it.
    std::ofstream script(file("long.txt"));
    // The script is 16,777,200 letters and 5 other bytes, 11 short of 16 MiB (16,777,216). A
    // longer one would be refused for its size with exit 2 and never reach the memory limit.
    script << "0 \"" << std::string((16u << 20) - 16, 'a') << "\"\n";
  }
  // ulimit -v counts in KiB, so the run gets about 29 MiB of address space. The prefix runs in the
  // same shell just before the command, and the binary inherits the limit.
  auto r = run({"--headless", "--input", file("long.txt").string(), "--events", "/dev/null"},
               "ulimit -v 30000;");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "skyward: " + file("long.txt").string() +
                       ": not enough memory to hold the script's keys\n");
}

TEST_F(Cli, BadScriptExitsWithTwoNamingFileAndLine) {
  struct Case {
    const char* name;
    std::string text;
    int line;
  };
  const Case cases[] = {
      {"unknown", "0 Enter\n# fine\n100 Frobnicate\n", 3},
      {"decreasing", "500 Enter\n400 Enter\n", 2},
      {"unterminated", "1 \"abc\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto script = file(std::string(c.name) + ".txt");
    spit(script, c.text);
    // No output is asked for, which is also an error with exit 2, so the check of the message's
    // start matters: the script's fault has to be reported first.
    auto r = run({"--headless", "--input", script.string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, testing::StartsWith("skyward: " + script.string() + ":" +
                                           std::to_string(c.line) + ": "));
  }
  // A file that cannot be opened has no line to blame, so only its path is looked for.
  auto missing = run({"--headless", "--input", file("absent.txt").string()});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_THAT(missing.err, testing::HasSubstr(file("absent.txt").string()));
}

TEST_F(Cli, BadFontExitsWithOneNamingTheFile) {
  struct Case {
    const char* name;
    std::string bytes;  // empty: no file at all
  };
  // The explicit length 7 keeps the zero bytes in the truncated font; built from the literal
  // alone, the string would stop at the first of them, after two bytes.
  const Case cases[] = {
      {"missing.psf", ""},
      {"truncated.psf", std::string("\x36\x04\x00\x08\x00\xff\x81", 7)},
      {"text.psf", "this is not a font\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto font = file(c.name);
    if (!c.bytes.empty()) spit(font, c.bytes);
    // Again no output is named. Exit 1 instead of 2 shows that the font is loaded before the run
    // complains of having nothing to write.
    auto r = run({"--headless", "--run-for", "100", "--font", font.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, testing::StartsWith("skyward: " + font.string() + ": "));
  }
}

// The tests below run the whole program: they pass once the screen, renderer, font loader,
// speaker and game are merged.
class CliWholeProgram : public Cli {};

TEST_F(CliWholeProgram, ScreenshotIsA320By200Png) {
  auto png = file("end.png");
  auto r = run({"--headless", "--run-for", "2000", "--screenshot", png.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Image image = readPng(png.string());
  EXPECT_EQ(image.width, 320);
  EXPECT_EQ(image.height, 200);
}

TEST_F(CliWholeProgram, SnapshotsAreNamedByTheirVirtualTime) {
  auto snaps = file("new/snaps");  // made by the run
  auto r = run({"--headless", "--run-for", "3500", "--snapshot-every", "1000", "--snapshot-dir",
                snaps.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // An assertion that ends the test, because the directory iterator below throws when the folder
  // does not exist.
  ASSERT_TRUE(fs::is_directory(snaps));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(snaps)) names.push_back(e.path().filename());
  // Directory iteration has no fixed order. The times are padded with zeros to eight digits, so
  // sorting by name also sorts by time.
  std::sort(names.begin(), names.end());
  // Pictures fall on multiples of 1000 ms within the 3500 ms run: none at 0, and the next, at
  // 4000, would be past the end.
  EXPECT_EQ(names, (std::vector<std::string>{"t00001000.png", "t00002000.png", "t00003000.png"}));
}

TEST_F(CliWholeProgram, TheSameInputGivesTheSameBytes) {
  spit(file("keys.txt"),
       "# through the opening screens into play\n"
       "1500 Space\n3000 \"2\" Enter\n4500 5\n6000 Space\n"
       "8000 Up Up Left Esc\n9000 Right Right Esc\n12000 Down Esc\n");
  // First index the run, second the output: 0 the picture, 1 the sound, 2 the event log.
  std::string outputs[2][3];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto n = std::to_string(i);
    // Both runs get the same --clock, so the time of day at which the test happens cannot make
    // them differ.
    auto r = run({"--headless", "--input", file("keys.txt").string(), "--clock", "10:20:30.40",
                  "--run-for", "20000", "--screenshot", file("s" + n + ".png").string(), "--audio",
                  file("a" + n + ".wav").string(), "--events", file("e" + n + ".jsonl").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    outputs[i][0] = slurp(file("s" + n + ".png"));
    outputs[i][1] = slurp(file("a" + n + ".wav"));
    outputs[i][2] = slurp(file("e" + n + ".jsonl"));
  }
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // Two empty files would compare equal and prove nothing, so the picture and the sound must
    // hold bytes. The event log is exempt from this check.
    if (k < 2) {
      EXPECT_FALSE(outputs[0][k].empty());
    }
    EXPECT_EQ(outputs[0][k], outputs[1][k]);
  }
}

// A recording whose session was ended from outside replays headless to its end mark, as --run-for
// that long does (a --run-for given still wins); one whose end line is malformed is refused.
TEST_F(CliWholeProgram, ARecordingReplaysToItsEndMark) {
  const std::string keys =
      "# skyward recording, format 2, costs 1; --clock 10:20:30.40\n"
      "3000 \"2\" Enter\n4500 5\n6000 Space\n8000 Up Up Left Esc\n";
  spit(file("ended.txt"), keys + "# the session ended here, at 9123 ms: SIGTERM\n");
  spit(file("plain.txt"), keys);
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> runFor;
  };
  const Case cases[] = {
      {"to its end mark", "ended.txt", {}},
      {"run for as long", "plain.txt", {"--run-for", "9123"}},
      {"run for longer, as asked", "ended.txt", {"--run-for", "20000"}},
      {"a plain script for as long", "plain.txt", {"--run-for", "20000"}},
  };
  // Indexed like cases. The comparisons below pair 0 with 1 and 2 with 3, so reordering the cases
  // breaks them.
  std::string shots[4], logs[4];
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].name);
    std::vector<std::string> args = {
        "--headless",           "--input",  file(cases[i].script).string(), "--screenshot",
        file("s.png").string(), "--events", file("e.jsonl").string()};
    args.insert(args.end(), cases[i].runFor.begin(), cases[i].runFor.end());
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Every case writes to the same two names, so the bytes are taken here before the next run
    // replaces them.
    shots[i] = slurp(file("s.png"));
    logs[i] = slurp(file("e.jsonl"));
  }
  // The mark at 9123 ms must end the replay just where an explicit --run-for 9123 ends the plain
  // script.
  EXPECT_EQ(shots[0], shots[1]);
  EXPECT_EQ(logs[0], logs[1]);
  EXPECT_EQ(shots[2], shots[3]);
  EXPECT_EQ(logs[2], logs[3]);
  // Without this the equalities above could hold even if the length of the run made no difference
  // to the log.
  EXPECT_NE(logs[0], logs[2]) << "the battle went on past the end mark";

  spit(file("bad.txt"), keys + "# the session ended here, at noon\n");
  auto bad = run(
      {"--headless", "--input", file("bad.txt").string(), "--events", file("e.jsonl").string()});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_THAT(bad.err, testing::StartsWith("skyward: " + file("bad.txt").string() + ":6: "));
}

TEST_F(CliWholeProgram, AnUnwritableScreenshotIsAFailure) {
  // None of the parent folders exist. Unlike the folder given to --snapshot-dir, they are not made
  // for a screenshot.
  auto png = file("no/such/dir/end.png");
  auto r = run({"--headless", "--run-for", "500", "--screenshot", png.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, testing::HasSubstr(png.string()));
}

TEST_F(Cli, AWindowWithoutItsModuleIsRefusedWithTheReason) {
  const fs::path binary = SKYWARD_BINARY;
  if (!fs::exists(binary.parent_path() / "skyward-window.so")) GTEST_SKIP() << "no window module";
  // The program alone, away from its module: a headless run needs nothing more, a window does.
  const fs::path alone = file("skyward");
  fs::copy_file(binary, alone);
  // runProgram is used because run always starts SKYWARD_BINARY, which has the module beside it.
  const Result headless = runProgram(
      alone, {"--headless", "--run-for", "100", "--screenshot", file("alone.png").string()});
  EXPECT_EQ(headless.exitCode, 0) << headless.err;
  const Result window = runProgram(alone, {"--run-for", "100", "--mute"});
  // Any other message, or none, means the copy found a module elsewhere on the system, and the
  // refusal cannot be tested there.
  if (window.err.find("cannot load the window back end") == std::string::npos) {
    GTEST_SKIP() << "a module is installed: " << window.err;
  }
  EXPECT_EQ(window.exitCode, 1);
  EXPECT_THAT(window.err, testing::HasSubstr("skyward-window.so"));
}

}  // namespace
}  // namespace skyward
