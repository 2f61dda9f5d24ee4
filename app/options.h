// The command line of skyward: what to run, with which input, and what to write out.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace skyward {

struct Options {
  bool headless = false;
  std::string input;  // input script; empty: no keys
  TimeOfDay clock;    // time of day at the start (headless)
  bool clockGiven = false;
  std::int64_t runForMs = 3'600'000;  // virtual time until a headless run ends
  bool runForGiven = false;           // the window runs on without end unless given
  std::string screenshot;             // PNG of the screen at the end
  std::int64_t snapshotEveryMs = 0;   // 0: no snapshots
  std::string snapshotDir;
  std::string audio;   // WAV of everything the speaker sounded
  std::string events;  // JSON Lines event log
  std::string font = SKYWARD_DEFAULT_FONT;
  double speed = 1.0;  // machine speed
  bool speedGiven = false;
  int scale = 3;  // window options
  bool scaleGiven = false;
  bool fullscreen = false;
  bool mute = false;
  std::string record;
  std::string aspect = "4:3";  // or "square"
  int volume = 100;
  bool pauseOnBlur = false;
};

// The limits of the numeric options.
inline constexpr std::int64_t kMaxRunMs = 1'000'000'000'000;
inline constexpr double kMinSpeed = 0.001, kMaxSpeed = 1000.0;
inline constexpr int kMaxScale = 16;

struct ParsedOptions {
  std::optional<Options> options;  // nothing: stop with exitCode (help, version, a bad option)
  int exitCode = 0;
};

// Reads the command line. --help and --version print to out and give exit code 0; an unknown
// option or a bad value prints "skyward: <what is wrong, naming the option>" to err and gives 2.
ParsedOptions parseOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// What a script recorded in the window says of its run in its first comment lines:
//   # skyward input script, recorded; --clock HH:MM:SS.hh
//   # recorded with --speed X            (only when the speed was not 1)
struct RecordedRun {
  std::optional<TimeOfDay> clock;
  std::optional<double> speed;
};
RecordedRun recordedRun(std::string_view script);
// A replay takes the recorded clock and speed unless the command line names its own.
void applyRecordedRun(Options& o, const RecordedRun& recorded);

// "HH:MM:SS.hh" or "HH:MM:SS" (hours 0..23 in one or two digits, minutes and seconds 0..59 and
// hundredths 0..99 in two); nothing when malformed.
std::optional<TimeOfDay> parseTimeOfDay(std::string_view text);

}  // namespace skyward
