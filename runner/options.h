// The command line of skyward: what to run, with which input, and what to write out.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "io/recording.h"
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
  std::string font;    // empty: the default font (loadDefaultFont)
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
  bool noSettings = false;              // the window's remembered settings neither read nor written
  bool force = false;                   // replay a recording made with other costs, with a warning
  std::vector<std::string> windowOnly;  // the window's options given (--record aside)

  bool operator==(const Options&) const = default;
};

// The limits of the numeric options (the speeds' are in io/recording.h, shared with a
// recording's header).
inline constexpr std::int64_t kMaxRunMs = 1'000'000'000'000;
inline constexpr int kMaxScale = 16;

struct ParsedOptions {
  std::optional<Options> options;  // nothing: stop with exitCode (help, version, a bad option)
  int exitCode = 0;
};

// Which options the parser is told of: those the command line names (quicker), or all of them;
// the outcome is the same either way.
enum class OptionsDeclared { Named, All };

// Reads the command line. --help and --version print to out and give exit code 0; an unknown
// option, a stray word or a bad value prints one line, "skyward: <what is wrong, naming the
// option>", to err and gives 2.
ParsedOptions parseOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                           OptionsDeclared declared = OptionsDeclared::Named);

// A replay takes the recorded clock and speed unless the command line names its own.
void applyRecordedRun(Options& o, const RecordingHeader& recorded);

// Whether a recording may be replayed with these options: empty when it may; otherwise why not
// (costs of another revision, without --force). With --force, the warning to show instead.
struct ReplayCheck {
  std::string refusal, warning;
};
ReplayCheck checkRecording(const Options& o, const RecordingHeader& recorded);

}  // namespace skyward
