// What the binary writes and refuses: every output checked before the run, written whole or not at
// all, never at the cost of a path it did not make; and the inputs it will not read.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hosts/headless/script.h"
#include "tests/files.h"
#include "tests/runner/cli.h"

namespace fs = std::filesystem;

namespace skyward {
namespace {

using testfiles::slurp;
using testfiles::spit;

class Outputs : public Cli {
 protected:
  // Runs the binary with the arguments, its stderr into the file "stderr", and sends it the
  // signal once it is waiting (see waitUntilWaiting); its wait status.
  int runAndSignal(const std::vector<std::string>& args, int sig) const {
    pid_t pid = start(args);
    int status = 0;
    if (!waitUntilWaiting(pid, &status)) return status;
    kill(pid, sig);
    waitpid(pid, &status, 0);
    return status;
  }

  // Waits until the program started as `pid` catches the stop signals and is blocked in a call
  // that waits: a pipe to open, a script to read, a write to a pipe that is full. A signal sent
  // then finds the state the test means, however fast or slow the machine. False, with the wait
  // status, when the program ended first; a failure after a minute only tells a hang.
  static bool waitUntilWaiting(pid_t pid, int* status) {
    const std::string proc = "/proc/" + std::to_string(pid);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < giveUp) {
      if (waitpid(pid, status, WNOHANG) == pid) {
        ADD_FAILURE() << "the program ended before it waited: " << slurpStatus(*status);
        return false;
      }
      // The fields after the name in parentheses: the state first.
      const std::string stat = slurp(proc + "/stat");
      const auto close = stat.rfind(") ");
      const bool sleeping =
          close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'S';
      const std::string signals = slurp(proc + "/status");
      const auto caught = signals.find("\nSigCgt:\t");
      const bool catches =
          caught != std::string::npos &&
          (std::stoull(signals.substr(caught + 9, 16), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
      if (sleeping && catches && slurp(proc + "/comm") == "skyward\n") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a poll, not a wait for time
    }
    ADD_FAILURE() << "the program never waited";
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    return false;
  }
  static std::string slurpStatus(int status) {
    return WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                             : "signal " + std::to_string(WTERMSIG(status));
  }

  // A pipe called "events" for the event log, opened here to read and never read until `drain`:
  // the run writes more than the pipe holds, so it stops at a write for as long as the test
  // needs it to, in the middle of its run with every output open.
  int holdingPipe() const {
    EXPECT_EQ(mkfifo(file("events").c_str(), 0600), 0);
    return open(file("events").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  // Reads the pipe to its end, letting the run go on to its own; closes it.
  static void drain(int fd) {
    fcntl(fd, F_SETFL, 0);
    char buffer[65536];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
  }

  // Starts the binary with the arguments, its stderr into the file "stderr", the signal `ignored`
  // (when not 0) ignored as a parent may leave it; its process id.
  pid_t start(const std::vector<std::string>& args, int ignored = 0) const {
    pid_t pid = fork();
    if (pid == 0) {
      if (ignored != 0) std::signal(ignored, SIG_IGN);
      std::vector<std::string> words{SKYWARD_BINARY};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      if (!std::freopen(file("stderr").c_str(), "w", stderr)) _exit(126);
      execv(SKYWARD_BINARY, argv.data());
      _exit(127);
    }
    return pid;
  }

  // Ten hours of keys, whose event log is far more than a pipe holds.
  void writeLongScript() const {
    std::string script = "5000 \"3\" Enter\n6000 4\n7000 Space\n";
    const char* keys[] = {"Left", "Up", "Esc", "Y", "Right", "Down", "Esc", "Space"};
    for (std::int64_t t = 7500, i = 0; t < 36'000'000; t += 500, ++i) {
      script += std::to_string(t) + " " + keys[i % 8] + "\n";
    }
    spit(file("keys.txt"), script);
  }

  // Runs a shell command line in the scratch folder; its exit code, its stderr in "stderr".
  int shell(const std::string& line) const {
    std::string cmd = "cd '" + dir_.string() + "' && bash -c '" + line + "' 2>stderr";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The files of the scratch folder other than the binary's captured stdout and stderr.
  std::vector<std::string> leftFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      std::string name = e.path().lexically_relative(dir_).string();
      if (name != "stdout" && name != "stderr") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Outputs, EmptyNamesAreRefusedBeforeTheRun) {
  for (const char* option :
       {"--screenshot", "--audio", "--events", "--snapshot-dir", "--record", "--input", "--font"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> args{"--headless", "--run-for", "100", option, ""};
    if (std::string(option) == "--snapshot-dir") {
      args.insert(args.end(), {"--snapshot-every", "10"});
    }
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, testing::HasSubstr(std::string(option) + ": a file name cannot be empty"));
  }
}

// One output that cannot be written fails the run before it starts, and no other output is made.
TEST_F(Outputs, AnOutputThatCannotBeMadeCostsNoRun) {
  fs::create_directory(file("folder"));
  struct Case {
    const char* option;
    std::string value, message;
  };
  const Case cases[] = {
      {"--screenshot", file("missing/end.png").string(), "No such file or directory"},
      {"--audio", file("folder").string(), "is a directory"},
      {"--events", file("missing/e.jsonl").string(), "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const bool shot = std::string(c.option) == "--screenshot";
    auto r = run({"--headless", "--run-for", "1000", shot ? "--audio" : "--screenshot",
                  file(shot ? "other.wav" : "other.png").string(), c.option, c.value});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, testing::HasSubstr(c.value + ": "));
    EXPECT_THAT(r.err, testing::HasSubstr(c.message));
    EXPECT_EQ(leftFiles(), std::vector<std::string>{"folder"});
  }
}

TEST_F(Outputs, AHeadlessRunHasNoKeysToRecord) {
  auto r = run({"--headless", "--run-for", "100", "--record", file("rec.txt").string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.err, testing::HasSubstr("--record: only the window records"));
  EXPECT_TRUE(leftFiles().empty());
}

TEST_F(Outputs, TwoOutputsUnderOneNameAreRefused) {
  auto r = run({"--headless", "--run-for", "1000", "--screenshot", file("x").string(), "--events",
                (dir_ / "." / "x").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, testing::HasSubstr("name the same file"));
  EXPECT_TRUE(leftFiles().empty());
  // Devices may take more than one.
  auto d = run(
      {"--headless", "--run-for", "1000", "--screenshot", "/dev/null", "--events", "/dev/null"});
  EXPECT_EQ(d.exitCode, 0) << d.err;
}

// A write that fails leaves the path the user named as it was: a device stays a device, a link
// stays a link; and a link to a file is written through.
TEST_F(Outputs, FailedWritesRemoveNothingAndLinksAreWrittenThrough) {
  fs::create_symlink("/dev/full", file("full"));
  auto r = run({"--headless", "--run-for", "3000", "--screenshot", file("full").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, testing::HasSubstr(file("full").string() +
                                        ": cannot write PNG: No space left on device"));
  EXPECT_TRUE(fs::is_symlink(file("full")));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));

  if (geteuid() == 0) {  // making a device node needs root
    ASSERT_EQ(mknod(file("fd").c_str(), S_IFCHR | 0644, makedev(1, 7)), 0);
    auto d = run({"--headless", "--run-for", "3000", "--screenshot", file("fd").string()});
    EXPECT_EQ(d.exitCode, 1);
    EXPECT_TRUE(fs::is_character_file(file("fd")));
    fs::remove(file("fd"));
  }

  spit(file("target.png"), "old");
  fs::create_symlink("target.png", file("link.png"));
  auto l = run({"--headless", "--run-for", "3000", "--screenshot", file("link.png").string()});
  EXPECT_EQ(l.exitCode, 0) << l.err;
  EXPECT_TRUE(fs::is_symlink(file("link.png")));
  EXPECT_THAT(slurp(file("target.png")), testing::StartsWith("\x89PNG"));
  EXPECT_EQ(leftFiles(), (std::vector<std::string>{"full", "link.png", "target.png"}));
}

TEST_F(Outputs, ReplacedFilesKeepTheirPermissions) {
  spit(file("e.jsonl"), "old\n");
  fs::permissions(file("e.jsonl"), fs::perms::owner_read | fs::perms::owner_write);
  auto r = run({"--headless", "--run-for", "1000", "--events", file("e.jsonl").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(fs::status(file("e.jsonl")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(slurp(file("e.jsonl")), "");  // no game began in a second
}

// The window with no display to open: its outputs are not touched.
TEST_F(Outputs, NoDisplayLeavesTheOutputsAsTheyWere) {
  spit(file("rec.txt"), "100 Enter\n");
  auto r = run({"--record", file("rec.txt").string(), "--events", file("e.jsonl").string()},
               "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(slurp(file("rec.txt")), "100 Enter\n");
  EXPECT_EQ(leftFiles(), std::vector<std::string>{"rec.txt"});
  // A recording that cannot be written is found before the window is looked for.
  auto bad = run({"--record", file("missing/rec.txt").string()},
                 "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_THAT(bad.err, testing::StartsWith("skyward: " + file("missing/rec.txt").string() +
                                           ": cannot be written"));
}

// A run ended by a signal exits 128 and its number and leaves no output under its name, nor any
// temporary file.
TEST_F(Outputs, ASignalDropsEveryUnfinishedOutput) {
  writeLongScript();
  // SIGHUP is what closing the terminal sends.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    int events = holdingPipe();
    int status = runAndSignal({"--headless", "--input", file("keys.txt").string(), "--run-for",
                               "36000000", "--screenshot", file("shot.png").string(), "--audio",
                               file("sound.wav").string(), "--events", file("events").string()},
                              sig);
    close(events);
    ASSERT_TRUE(WIFEXITED(status)) << slurpStatus(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    EXPECT_EQ(leftFiles(), (std::vector<std::string>{"events", "keys.txt"}));
    fs::remove(file("events"));
  }
}

// A snapshot that cannot be written part-way stops the run with exit 1; the outputs of its end
// are not made, the snapshots before it stay.
TEST_F(Outputs, ASnapshotThatFailsEndsTheRunWithoutItsOtherOutputs) {
  fs::create_directories(file("snaps/t00002000.png"));  // in the way of the second snapshot
  auto r = run({"--headless", "--run-for", "5000", "--snapshot-every", "1000", "--snapshot-dir",
                file("snaps").string(), "--screenshot", file("end.png").string(), "--events",
                file("e.jsonl").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, testing::HasSubstr("t00002000.png: is a directory"));
  EXPECT_EQ(leftFiles(),
            (std::vector<std::string>{"snaps", "snaps/t00001000.png", "snaps/t00002000.png"}));
}

// A script read from a pipe that nobody writes: the signal ends the wait, quietly.
TEST_F(Outputs, ASignalEndsTheWaitForAScript) {
  ASSERT_EQ(mkfifo(file("pipe").c_str(), 0600), 0);
  int status = runAndSignal({"--headless", "--input", file("pipe").string()}, SIGINT);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(slurp(file("stderr")), "");
}

// A signal the program was started with ignored (a background job's SIGINT, nohup's SIGHUP)
// stays ignored: the run goes on to its end; the others still end it.
TEST_F(Outputs, ASignalInheritedIgnoredStaysIgnored) {
  writeLongScript();
  const std::vector<std::string> args{"--headless",
                                      "--input",
                                      file("keys.txt").string(),
                                      "--run-for",
                                      "36000000",
                                      "--screenshot",
                                      file("shot.png").string(),
                                      "--events",
                                      file("events").string()};
  for (int sig : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    // Sent while the run waits at a full pipe: caught, it would end the write and the run.
    int events = holdingPipe();
    pid_t pid = start(args, sig);
    int status = 0;
    ASSERT_TRUE(waitUntilWaiting(pid, &status));
    kill(pid, sig);
    drain(events);
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << slurpStatus(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "ended by an ignored signal";
    EXPECT_EQ(leftFiles(), (std::vector<std::string>{"events", "keys.txt", "shot.png"}));
    fs::remove(file("shot.png"));
    fs::remove(file("events"));

    events = holdingPipe();
    pid = start(args, sig);
    ASSERT_TRUE(waitUntilWaiting(pid, &status));
    kill(pid, sig);
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    close(events);
    ASSERT_TRUE(WIFEXITED(status)) << slurpStatus(status);
    EXPECT_EQ(WEXITSTATUS(status), 143);
    EXPECT_EQ(leftFiles(), (std::vector<std::string>{"events", "keys.txt"}));
    fs::remove(file("events"));
  }
}

// A font, or an output, that is a pipe nobody opens: the signal ends the wait, quietly.
TEST_F(Outputs, ASignalEndsTheWaitForAPipeToOpen) {
  ASSERT_EQ(mkfifo(file("pipe").c_str(), 0600), 0);
  const std::vector<std::string> runs[] = {
      {"--headless", "--font", file("pipe").string(), "--run-for", "100", "--screenshot",
       file("shot.png").string()},
      {"--headless", "--run-for", "100", "--screenshot", file("shot.png").string(), "--events",
       file("pipe").string()},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[2]);
    int status = runAndSignal(args, SIGTERM);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143);
    EXPECT_EQ(slurp(file("stderr")), "");
    EXPECT_EQ(leftFiles(), std::vector<std::string>{"pipe"});
  }
}

// A reader that goes away (| head) is a write that fails: the run ends at once, exit 1, the
// reason given, nothing put in place; also when the parent left SIGPIPE ignored.
TEST_F(Outputs, AReaderThatGoesAwayEndsTheRunLikeAFailedWrite) {
  writeLongScript();
  for (const char* parent : {"", "trap \"\" PIPE; "}) {
    SCOPED_TRACE(parent);
    int code = shell(std::string(parent) + "\"" SKYWARD_BINARY "\" --headless --input keys.txt " +
                     "--run-for 36000000 --screenshot shot.png --events /dev/stdout | head -c 10 " +
                     ">/dev/null; exit ${PIPESTATUS[0]}");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(slurp(file("stderr")),
              "skyward: /dev/stdout: cannot write the event log: Broken pipe\n");
    EXPECT_EQ(leftFiles(), std::vector<std::string>{"keys.txt"});
  }
}

// A write that fails part-way ends the run there, naming the file and the system's reason.
TEST_F(Outputs, AFailedWriteEndsTheRunAtOnce) {
  writeLongScript();
  auto r = run({"--headless", "--input", file("keys.txt").string(), "--run-for", "36000000",
                "--events", "/dev/full", "--screenshot", file("shot.png").string(), "--audio",
                file("a.wav").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "skyward: /dev/full: cannot write the event log: No space left on device\n");
  EXPECT_EQ(leftFiles(), std::vector<std::string>{"keys.txt"});
}

// The sound's very first write (its header) fails in the same words as any later one.
TEST_F(Outputs, ASoundWhoseHeaderCannotBeWrittenSaysSoInTheSystemsWords) {
  auto r = run({"--headless", "--run-for", "1000", "--audio", "/dev/full"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "skyward: /dev/full: cannot write the sound: No space left on device\n");
}

// Before a run of known length: a WAV or snapshots that cannot fit their file system are refused,
// naming the file and the sizes, and nothing is made.
TEST_F(Outputs, OutputsThatCannotFitAreRefusedBeforeTheRun) {
  auto wav = run({"--headless", "--run-for", "1000000000000", "--audio", file("big.wav").string()});
  EXPECT_EQ(wav.exitCode, 2);
  EXPECT_THAT(wav.err, testing::StartsWith("skyward: " + file("big.wav").string() +
                                           ": 96.0 TB is "
                                           "needed (96000000004096 bytes, the sound of up to "
                                           "1000000000000 ms), but its file system has "));
  auto snaps = run({"--headless", "--run-for", "1000000000000", "--snapshot-every", "1",
                    "--snapshot-dir", file("snaps").string()});
  EXPECT_EQ(snaps.exitCode, 2);
  EXPECT_THAT(snaps.err, testing::HasSubstr("1000000000000 snapshots of at least a block each"));
  EXPECT_TRUE(leftFiles().empty());
}

// A snapshot folder holding pictures this run would not write over is refused before the run:
// left there, they would look like part of it. The same run again is welcome.
TEST_F(Outputs, ASnapshotFolderOfAnotherRunIsRefused) {
  const std::vector<std::string> longer{"--headless",          "--run-for", "3000",
                                        "--snapshot-every",    "1000",      "--snapshot-dir",
                                        file("snaps").string()};
  ASSERT_EQ(run(longer).exitCode, 0);
  ASSERT_EQ(run(longer).exitCode, 0);
  auto shorter = run({"--headless", "--run-for", "2000", "--snapshot-every", "1000",
                      "--snapshot-dir", file("snaps").string()});
  EXPECT_EQ(shorter.exitCode, 2);
  EXPECT_THAT(shorter.err, testing::HasSubstr("snaps: holds t00003000.png, a snapshot this run "
                                              "would not write over"));
  EXPECT_EQ(leftFiles(), (std::vector<std::string>{"snaps", "snaps/t00001000.png",
                                                   "snaps/t00002000.png", "snaps/t00003000.png"}));
}

// Names as long as the system allows, and names holding control characters, which messages show
// escaped so that they cannot write a line of their own on the terminal.
TEST_F(Outputs, LongAndHostileNames) {
  const std::string longest = std::string(251, 'x') + ".png";
  auto r = run({"--headless", "--run-for", "1000", "--screenshot", file(longest).string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(leftFiles(), std::vector<std::string>{longest});
  fs::remove(file(longest));

  auto hostile = run({"--headless", "--run-for", "1000", "--screenshot",
                      file("no\nskyward: fake line\x1B[2J/x.png").string()});
  EXPECT_EQ(hostile.exitCode, 1);
  EXPECT_THAT(hostile.err, testing::HasSubstr("no\\x0Askyward: fake line\\x1B[2J/x.png: "));
  EXPECT_EQ(std::count(hostile.err.begin(), hostile.err.end(), '\n'), 1);
}

// The event log to the program's own standard output goes where the shell put it: after what came
// before, appended after `>>`; never emptied or written over.
TEST_F(Outputs, TheEventLogToStdoutWritesWhereTheShellLeftIt) {
  writeLongScript();
  const std::string run = "\"" SKYWARD_BINARY
                          "\" --headless --input keys.txt --run-for 8000 "
                          "--events /dev/stdout";
  ASSERT_EQ(shell("{ echo first; " + run + "; } >out.jsonl"), 0) << slurp(file("stderr"));
  ASSERT_EQ(shell(run + " >>out.jsonl"), 0) << slurp(file("stderr"));
  const std::string log =
      "{\"t\":7006,\"event\":\"game_start\",\"game\":1,\"seed\":7}\n"
      "{\"t\":7101,\"event\":\"launch\",\"slot\":0}\n";
  EXPECT_EQ(slurp(file("out.jsonl")), "first\n" + log + log);
}

// The sound streamed to a pipe: a WAV with open sizes, then every sample, as sox and aplay read it.
TEST_F(Outputs, TheSoundStreamsToAPipe) {
  int code = shell("\"" SKYWARD_BINARY
                   "\" --headless --run-for 1000 --audio /dev/stdout | cat >"
                   " piped.wav; exit ${PIPESTATUS[0]}");
  EXPECT_EQ(code, 0) << slurp(file("stderr"));
  const std::string wav = slurp(file("piped.wav"));
  ASSERT_EQ(wav.size(), 44u + 96'000u);
  EXPECT_EQ(wav.substr(0, 8), "RIFF\xFF\xFF\xFF\xFF");
  EXPECT_EQ(wav.substr(36, 8), "data\xFF\xFF\xFF\xFF");
}

// Pictures written faster than the disk takes them never hold more files open than the process
// may: with 40 descriptors, thousands of snapshots are all put in place.
TEST_F(Outputs, SnapshotsKeepWithinTheFilesTheProcessMayOpen) {
  auto r = run({"--headless", "--run-for", "600000", "--snapshot-every", "100", "--snapshot-dir",
                file("snaps").string()},
               "ulimit -n 40 &&");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::size_t pictures = 0;
  for (const auto& e : fs::directory_iterator(file("snaps"))) {
    EXPECT_EQ(e.path().extension(), ".png") << e.path();
    ++pictures;
  }
  EXPECT_EQ(pictures, 6000u);
}

TEST_F(Outputs, SnapshotNamesWidenForALongRun) {
  auto r = run({"--headless", "--run-for", "100000001", "--snapshot-every", "50000000",
                "--snapshot-dir", file("snaps").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(leftFiles(),
            (std::vector<std::string>{"snaps", "snaps/t050000000.png", "snaps/t100000000.png"}));
}

// Inputs the binary will not read: each refused with exit 2 and the file named.
TEST_F(Outputs, UnreadableAndOversizedScriptsAreRefused) {
  struct Case {
    std::string path, message;
  };
  const Case cases[] = {
      {"/dev/zero", "longer than 16 MiB"},
      {"/proc/self/mem", "cannot read the file"},
      {file("none.txt").string(), "cannot open the file"},
      {dir_.string(), "is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = run({"--headless", "--run-for", "100", "--input", c.path});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, testing::StartsWith("skyward: " + c.path + ": "));
    EXPECT_THAT(r.err, testing::HasSubstr(c.message));
  }
}

// A recording's header is read by the rules of the options; one of another cost revision is
// refused unless --force.
TEST_F(Outputs, MalformedOrForeignRecordingsAreRefused) {
  struct Case {
    std::string header;
    std::vector<std::string> extra;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {"# skyward input script, recorded; --clock 12:00:30.00 \n", {}, 2, ":1: "},
      {"# skyward input script, recorded; --clock 25:00:30.00\n", {}, 2, ":1: "},
      {"# skyward recording, format 2, costs 1; --clock 12:00:30.00\n# recorded with --speed "
       "0x2\n",
       {},
       2,
       ":2: the recording's --speed: \"0x2\" is not a number"},
      {"# skyward recording, format 9, costs 1; --clock 12:00:30.00\n", {}, 2, "format 9"},
      {"# skyward recording, format 99999999999999999999, costs 1; --clock 12:00:30.00\n",
       {},
       2,
       ":1: the recording is in format 99999999999999999999;"},
      {"# skyward recording\n", {}, 2, ":1: the recording's header \"# skyward recording\" is cut"},
      {"\xEF\xBB\xBF# skyward recording, format 2, costs 99; --clock 12:00:30.00\n",
       {},
       2,
       "revision 99 of the cost table"},
      {"# skyward recording, format 2, costs 99; --clock 12:00:30.00\n",
       {},
       2,
       "revision 99 of the cost table"},
      {"# skyward recording, format 2, costs 99; --clock 12:00:30.00\n",
       {"--force"},
       0,
       "warning: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    spit(file("rec.txt"), c.header + "100 Enter\n");
    std::vector<std::string> args{"--headless",
                                  "--run-for",
                                  "500",
                                  "--input",
                                  file("rec.txt").string(),
                                  "--events",
                                  file("ev.jsonl").string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = run(args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_THAT(r.err, testing::HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace skyward
