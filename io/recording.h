// The header of a recorded game: the first comment lines of the input script that the window
// writes, naming the format, the revision of the cost table, the time of day and the speed.
//
//   # skyward recording, format 2, costs 1; --clock HH:MM:SS.hh
//   # recorded with --speed X            (only when the speed was not 1)
//
// A session ended from outside (its window closed, a signal) ends its recording with the line
//
//   # the session ended here, at M ms: REASON
//
// Recordings made before the format had a number begin "# skyward input script, recorded;
// --clock HH:MM:SS.hh": format 1, made with the costs of revision 1.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "io/shown_text.h"
#include "platform/host.h"

namespace skyward {

inline constexpr int kRecordingFormat = 2;

// The machine speeds a run may take, on the command line and in a recording.
inline constexpr double kMinSpeed = 0.001, kMaxSpeed = 1000.0;

struct RecordingHeader {
  int format = kRecordingFormat;
  int costs = 0;  // the revision of the cost table it was made with
  TimeOfDay clock;
  std::optional<double> speed;  // only when the recording names one
};

// A header that starts as a recording's does but is not one: the line (from 1) and the fault.
class RecordingError : public std::runtime_error {
 public:
  RecordingError(int line, const std::string& what) : std::runtime_error(what), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// Why a recording made with another revision of the cost table (`revision`, as written) is not
// played as it stands: it would play another game. The one wording wherever one is refused.
std::string otherCostsMessage(std::string_view revision);
// The same for a header read: empty when it names this skyward's revision.
std::string otherCostsMessage(const RecordingHeader& header);

// The header lines, each ending in a newline, of a game started at `start` at `speed`.
std::string recordingHeader(const TimeOfDay& start, double speed);

// The header at the top of a script; nothing when the script is not a recording. A first line
// that begins as a recording's must be one in full, and a speed line after it must name a speed:
// anything else throws RecordingError.
std::optional<RecordingHeader> readRecordingHeader(std::string_view script);

// The last line of a recording whose session ended from outside at ms, with its newline.
std::string recordingEnd(std::int64_t ms, std::string_view reason);

// M of the end line when it is the script's last line (blank lines after it aside), 1 to
// maxMs; nothing when the last line is another. A last line that begins as an end line but is
// not one in full throws RecordingError with its line number.
std::optional<std::int64_t> readRecordingEnd(std::string_view script, std::int64_t maxMs);
// The same for the script's last line that is not blank (its trailing blanks removed) and its
// number, found by a reader that does not hold the whole script.
std::optional<std::int64_t> readRecordingEndLine(std::string_view line, std::int64_t number,
                                                 std::int64_t maxMs);

// "HH:MM:SS.hh" or "HH:MM:SS" (hours 0..23 in one or two digits, minutes and seconds 0..59 and
// hundredths 0..99 in two); nothing when malformed.
std::optional<TimeOfDay> parseTimeOfDay(std::string_view text);

// A real written in full (no blanks, no hex, not NaN) from lo to hi; the fault as a message
// ("\"x\" is not a number", "5 is out of range (1 to 2)"), or empty when value was set.
std::string readReal(std::string_view text, double lo, double hi, double& value);

}  // namespace skyward
