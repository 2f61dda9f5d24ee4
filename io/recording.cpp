// Writing and reading the header of a recorded game, by the same rules as the command line.
#include "io/recording.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/costs.h"

namespace skyward {
namespace {

constexpr std::string_view kFirstLine = "# skyward recording, format ";
constexpr std::string_view kOldFirstLine = "# skyward input script, recorded; --clock ";
constexpr std::string_view kSpeedLine = "# recorded with --speed ";
constexpr std::string_view kEndLine = "# the session ended here, at ";
// A first line that begins so is a recording's header, whole or cut short.
constexpr std::string_view kHeaderStarts[] = {"# skyward recording", "# skyward input script, rec"};

// A comment line as a reader might take it: after the blanks, the '#' and the blanks after it, in
// lower case with each row of blanks one space; nothing when it is no comment. A line that reads
// as a header so but is not one exactly is refused rather than taken for a plain comment.
std::optional<std::string> looseComment(std::string_view line) {
  std::size_t pos = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (pos < line.size() && blank(line[pos])) ++pos;
  if (pos == line.size() || line[pos] != '#') return std::nullopt;
  ++pos;
  std::string loose;
  for (; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (blank(c)) {
      if (!loose.empty() && loose.back() != ' ') loose += ' ';
    } else {
      loose += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  return loose;
}

bool readsAs(std::string_view line, std::string_view start) {
  const auto loose = looseComment(line);
  return loose && loose->starts_with(start);
}

// The whole number of digits at pos as written (pos moves past them); empty when none.
std::string_view digitsAt(std::string_view text, std::size_t& pos) {
  std::size_t start = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  return text.substr(start, pos - start);
}

// Digits as a number up to max; nothing past it.
std::optional<int> numberUpTo(std::string_view digits, int max) {
  if (digits.empty()) return std::nullopt;
  long long v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > max) return std::nullopt;
  }
  return static_cast<int>(v);
}

// Reads a field of minDigits to maxDigits digits at pos, at most max.
std::optional<int> field(std::string_view text, std::size_t& pos, std::size_t minDigits,
                         std::size_t maxDigits, int max) {
  std::size_t start = pos;
  int v = 0;
  while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
    v = v * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos - start < minDigits || v > max) return std::nullopt;
  return v;
}

bool expect(std::string_view text, std::size_t& pos, std::string_view what) {
  if (text.substr(pos, what.size()) != what) return false;
  pos += what.size();
  return true;
}

// Line n (from 0) of the text without its line end; nothing past the last line.
std::optional<std::string_view> lineOf(std::string_view text, int n) {
  std::size_t from = 0;
  for (int i = 0; i < n; ++i) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) return std::nullopt;
    from = end + 1;
  }
  if (from >= text.size()) return std::nullopt;
  std::size_t end = text.find('\n', from);
  std::string_view line = text.substr(from, end == std::string_view::npos ? end : end - from);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// What is shown of a faulty header.
std::string shown(std::string_view text) {
  return shownText(text, 60);
}

TimeOfDay clockOf(std::string_view text) {
  auto t = parseTimeOfDay(text);
  if (!t) {
    throw RecordingError(1, fmt::format("the recording's --clock \"{}\" is not a time of day "
                                        "HH:MM:SS.hh",
                                        shown(text)));
  }
  return *t;
}

}  // namespace

std::optional<TimeOfDay> parseTimeOfDay(std::string_view text) {
  std::size_t pos = 0;
  auto h = field(text, pos, 1, 2, 23);
  if (!h || !expect(text, pos, ":")) return std::nullopt;
  auto m = field(text, pos, 2, 2, 59);
  if (!m || !expect(text, pos, ":")) return std::nullopt;
  auto s = field(text, pos, 2, 2, 59);
  if (!s) return std::nullopt;
  int hundredths = 0;
  if (pos < text.size()) {
    if (!expect(text, pos, ".")) return std::nullopt;
    auto hh = field(text, pos, 2, 2, 99);
    if (!hh) return std::nullopt;
    hundredths = *hh;
  }
  if (pos != text.size()) return std::nullopt;
  return TimeOfDay{*h, *m, *s, hundredths};
}

std::string readReal(std::string_view text, double lo, double hi, double& value) {
  // Digits, a point, an exponent and signs only: no blanks, no hex, no words such as "inf".
  // (strtod, since not every standard library this builds with reads reals with from_chars.)
  const bool plain = !text.empty() && text.front() != '+' &&
                     text.find_first_not_of("0123456789.eE+-") == std::string_view::npos;
  const std::string copy(plain ? text : std::string_view());
  char* end = nullptr;
  errno = 0;
  const double v = plain ? std::strtod(copy.c_str(), &end) : 0.0;
  if (!plain || end != copy.c_str() + copy.size() || errno == ERANGE || !(v == v)) {
    return fmt::format("\"{}\" is not a number", shown(text));
  }
  if (!(v >= lo && v <= hi))
    return fmt::format("{} is out of range ({} to {})", shown(text), lo, hi);
  value = v;
  return {};
}

std::string recordingHeader(const TimeOfDay& start, double speed) {
  std::string s =
      fmt::format("{}{}, costs {}; --clock {:02}:{:02}:{:02}.{:02}\n", kFirstLine, kRecordingFormat,
                  costs::kRevision, start.hours, start.minutes, start.seconds, start.hundredths);
  if (speed != 1.0) s += fmt::format("{}{}\n", kSpeedLine, speed);
  return s;
}

std::string otherCostsMessage(std::string_view revision) {
  return fmt::format(
      "recorded with revision {} of the cost table, and this skyward has revision {}: it would "
      "play another game than the one recorded",
      revision, costs::kRevision);
}

std::string otherCostsMessage(const RecordingHeader& header) {
  if (header.costs == costs::kRevision) return {};
  return otherCostsMessage(std::to_string(header.costs));
}

std::string recordingEnd(std::int64_t ms, std::string_view reason) {
  return fmt::format("{}{} ms: {}\n", kEndLine, ms, reason);
}

std::optional<std::int64_t> readRecordingEnd(std::string_view script, std::int64_t maxMs) {
  // The last line that is not blank, and its number.
  std::size_t end = script.size();
  while (end > 0 && std::string_view(" \t\r\n").find(script[end - 1]) != std::string_view::npos) {
    --end;
  }
  const std::size_t newline = end == 0 ? std::string_view::npos : script.rfind('\n', end - 1);
  const std::size_t from = newline == std::string_view::npos ? 0 : newline + 1;
  const std::string_view line = script.substr(from, end - from);
  if (!line.starts_with(kEndLine)) return std::nullopt;
  std::int64_t number = 1;
  for (std::size_t i = 0; i < from; ++i) number += script[i] == '\n' ? 1 : 0;
  return readRecordingEndLine(line, number, maxMs);
}

std::optional<std::int64_t> readRecordingEndLine(std::string_view line, std::int64_t number,
                                                 std::int64_t maxMs) {
  if (!line.starts_with(kEndLine)) return std::nullopt;
  std::size_t pos = kEndLine.size();
  const std::string_view digits = digitsAt(line, pos);
  std::int64_t ms = 0;
  bool inRange = !digits.empty() && digits.size() <= 18;
  for (char c : digits) ms = inRange ? ms * 10 + (c - '0') : 0;
  if (!expect(line, pos, " ms:") || (pos < line.size() && line[pos] != ' ') || digits.empty()) {
    throw RecordingError(static_cast<int>(number),
                         fmt::format("the recording's last line \"{}\" is not \"{}M ms: "
                                     "REASON\"",
                                     shown(line), kEndLine));
  }
  if (!inRange || ms < 1 || ms > maxMs) {
    throw RecordingError(
        static_cast<int>(number),
        fmt::format("the recording ends at {} ms, out of range (1 to {})", shown(digits), maxMs));
  }
  return ms;
}

namespace {

// What a header of this format looks like, for the messages.
std::string wholeForm() {
  return fmt::format("{}{}, costs N; --clock HH:MM:SS.hh", kFirstLine, kRecordingFormat);
}

// The first line from format 2 on: its format, the costs' revision and the clock.
void readNumberedFirstLine(std::string_view line, RecordingHeader& h) {
  std::size_t pos = kFirstLine.size();
  std::string_view written = digitsAt(line, pos);
  if (written.empty()) {
    throw RecordingError(
        1, fmt::format("the recording's header \"{}\" names no format number", shown(line)));
  }
  auto format = numberUpTo(written, kRecordingFormat);
  if (!format || *format < 1) {
    throw RecordingError(
        1, fmt::format("the recording is in format {}; this skyward reads formats 1 to {}",
                       shown(written), kRecordingFormat));
  }
  h.format = *format;
  std::optional<int> revision;
  if (expect(line, pos, ", costs ")) {
    std::string_view costs = digitsAt(line, pos);
    revision = numberUpTo(costs, 999999);
    if (!costs.empty() && !revision) throw RecordingError(1, otherCostsMessage(shown(costs)));
  }
  if (!revision || !expect(line, pos, "; --clock ")) {
    throw RecordingError(
        1, fmt::format("the recording's header \"{}\" is not \"{}\"", shown(line), wholeForm()));
  }
  h.costs = *revision;
  h.clock = clockOf(line.substr(pos));
}

// A first line that is no header of either form but looks like one: cut short, or written
// otherwise (other capitals, spacing). Such a line must be exact; any other is no header.
void refuseLookalike(std::string_view first) {
  for (std::string_view start : kHeaderStarts) {
    if (first.starts_with(start)) {
      throw RecordingError(1, fmt::format("the recording's header \"{}\" is cut short; a "
                                          "recording begins \"{}\"",
                                          shown(first), wholeForm()));
    }
  }
  if (readsAs(first, "skyward recording") || readsAs(first, "skyward input script, rec")) {
    throw RecordingError(
        1, fmt::format("the recording's header \"{}\" is not \"{}\"", shown(first), wholeForm()));
  }
}

// The speed line that may follow the first.
void readSpeedLine(std::string_view script, RecordingHeader& h) {
  auto second = lineOf(script, 1);
  if (second && second->starts_with(kSpeedLine)) {
    double v = 0;
    std::string fault = readReal(second->substr(kSpeedLine.size()), kMinSpeed, kMaxSpeed, v);
    if (!fault.empty()) throw RecordingError(2, "the recording's --speed: " + fault);
    h.speed = v;
  } else if (second && readsAs(*second, "recorded with --speed")) {
    throw RecordingError(2, fmt::format("the recording's speed line \"{}\" is not \"{}X\"",
                                        shown(*second), kSpeedLine));
  }
}

}  // namespace

std::optional<RecordingHeader> readRecordingHeader(std::string_view script) {
  script = withoutByteOrderMark(script);
  auto first = lineOf(script, 0);
  if (!first) return std::nullopt;
  RecordingHeader h;
  if (first->starts_with(kOldFirstLine)) {
    h.format = 1;
    h.costs = 1;
    h.clock = clockOf(first->substr(kOldFirstLine.size()));
  } else if (first->starts_with(kFirstLine)) {
    readNumberedFirstLine(*first, h);
  } else {
    refuseLookalike(*first);
    return std::nullopt;
  }
  readSpeedLine(script, h);
  return h;
}

}  // namespace skyward
