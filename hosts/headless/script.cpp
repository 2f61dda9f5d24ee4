// Input scripts: parsing the lines of timed keys and handing them to the keyboard.
#include "hosts/headless/script.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>

#include "io/file_time.h"
#include "io/recording.h"
#include "platform/buffer.h"

namespace skyward {
namespace {

struct NamedKey {
  std::string_view name;
  Key key;
};

constexpr std::array<NamedKey, 20> kNamedKeys{{
    {"Enter", {13, scan::kEnter}},        {"Esc", {27, scan::kEsc}},
    {"Backspace", {8, scan::kBackspace}}, {"Tab", {9, scan::kTab}},
    {"Space", {32, scan::kSpace}},        {"Up", {0, scan::kUp}},
    {"Down", {0, scan::kDown}},           {"Left", {0, scan::kLeft}},
    {"Right", {0, scan::kRight}},         {"F1", {0, scan::kF1}},
    {"F2", {0, scan::kF1 + 1}},           {"F3", {0, scan::kF1 + 2}},
    {"F4", {0, scan::kF1 + 3}},           {"F5", {0, scan::kF1 + 4}},
    {"F6", {0, scan::kF1 + 5}},           {"F7", {0, scan::kF1 + 6}},
    {"F8", {0, scan::kF1 + 7}},           {"F9", {0, scan::kF1 + 8}},
    {"F10", {0, scan::kF1 + 9}},          {"Ctrl-Break", {3, scan::kBreak}},
}};

// A character's place in a table of 128 or 256: its byte, never a negative index.
constexpr std::size_t slotOf(char c) {
  return static_cast<unsigned char>(c);
}

// Scan codes of the printable characters on the usual PC keyboard (US layout); a shifted sign
// shares the scan code of its key.
constexpr std::array<std::uint8_t, 128> makeScanTable() {
  std::array<std::uint8_t, 128> t{};
  constexpr std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  constexpr std::uint8_t firsts[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r) {
    for (std::size_t i = 0; i < rows[r].size(); ++i) {
      auto code = static_cast<std::uint8_t>(firsts[r] + i);
      t[slotOf(rows[r][i])] = code;
      t[slotOf(static_cast<char>(rows[r][i] - 'a' + 'A'))] = code;
    }
  }
  constexpr std::string_view plain = "1234567890-=";
  constexpr std::string_view shifted = "!@#$%^&*()_+";
  for (std::size_t i = 0; i < plain.size(); ++i) {
    t[slotOf(plain[i])] = static_cast<std::uint8_t>(2 + i);
    t[slotOf(shifted[i])] = static_cast<std::uint8_t>(2 + i);
  }
  struct Sign {
    char plain, shifted;
    std::uint8_t scan;
  };
  constexpr Sign signs[] = {{'[', '{', 26},  {']', '}', 27}, {';', ':', 39},
                            {'\'', '"', 40}, {'`', '~', 41}, {'\\', '|', 43},
                            {',', '<', 51},  {'.', '>', 52}, {'/', '?', 53}};
  for (const auto& s : signs) {
    t[slotOf(s.plain)] = s.scan;
    t[slotOf(s.shifted)] = s.scan;
  }
  t[' '] = scan::kSpace;
  return t;
}

constexpr std::array<std::uint8_t, 128> kScanOfChar = makeScanTable();

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// A word of the script as a message shows it.
std::string shown(std::string_view word) {
  return shownText(word, 40);
}

// Reads the time at the start of a line; pos moves past it.
std::int64_t readMs(std::string_view line, std::size_t& pos, std::int64_t lineNo) {
  std::size_t start = pos;
  while (pos < line.size() && !isBlank(line[pos]) && line[pos] != '#') ++pos;
  std::string_view word = line.substr(start, pos - start);
  if (word.empty()) throw ScriptError(lineNo, "the time in milliseconds is missing");
  std::int64_t ms = 0;
  for (char c : word) {
    if (c < '0' || c > '9') {
      throw ScriptError(lineNo, fmt::format("the time \"{}\" is not a whole number of milliseconds",
                                            shown(word)));
    }
    ms = ms * 10 + (c - '0');
    if (ms > kMaxScriptMs) {
      throw ScriptError(lineNo, fmt::format("the time {} is too large (at most {} ms)", shown(word),
                                            kMaxScriptMs));
    }
  }
  return ms;
}

// Reads a quoted text starting at the opening quote; pos moves past the closing one.
void readQuoted(std::string_view line, std::size_t& pos, std::int64_t lineNo, std::int64_t ms,
                Script& out) {
  ++pos;  // the opening quote
  std::size_t typed = 0;
  for (;;) {
    if (pos >= line.size()) throw ScriptError(lineNo, "the quoted text is not closed");
    char c = line[pos++];
    if (c == '"') break;
    if (c == '\\') {
      if (pos >= line.size()) throw ScriptError(lineNo, "the quoted text is not closed");
      c = line[pos++];
      if (c != '"' && c != '\\') {
        throw ScriptError(lineNo, fmt::format("unknown escape \\{} in a quoted text (only \\\" "
                                              "and \\\\ exist)",
                                              shown(std::string_view(&c, 1))));
      }
    }
    auto key = keyOfChar(c);
    if (!key) {
      throw ScriptError(lineNo, fmt::format("character code {} cannot be typed in a quoted text",
                                            static_cast<unsigned char>(c)));
    }
    out.add(ms, *key);
    ++typed;
  }
  if (typed == 0) throw ScriptError(lineNo, "the quoted text is empty");
  if (pos < line.size() && !isBlank(line[pos]) && line[pos] != '#') {
    throw ScriptError(lineNo, "a quoted text must be followed by a blank");
  }
}

void parseLine(std::string_view line, std::int64_t lineNo, std::int64_t& lastMs, Script& out) {
  std::size_t pos = 0;
  while (pos < line.size() && isBlank(line[pos])) ++pos;
  if (pos == line.size() || line[pos] == '#') return;  // blank or comment only

  std::int64_t ms = readMs(line, pos, lineNo);
  if (ms < lastMs) {
    throw ScriptError(lineNo,
                      fmt::format("the time {} is earlier than {} on a line before", ms, lastMs));
  }
  lastMs = ms;

  std::size_t keys = 0;
  for (;;) {
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    if (pos == line.size() || line[pos] == '#') break;
    if (line[pos] == '"') {
      readQuoted(line, pos, lineNo, ms, out);
    } else {
      std::size_t start = pos;
      while (pos < line.size() && !isBlank(line[pos]) && line[pos] != '#' && line[pos] != '"') {
        ++pos;
      }
      std::string_view token = line.substr(start, pos - start);
      if (pos < line.size() && line[pos] == '"') {
        throw ScriptError(lineNo, fmt::format("unknown key \"{}\" before a quote", shown(token)));
      }
      auto key = keyNamed(token);
      if (!key) throw ScriptError(lineNo, fmt::format("unknown key \"{}\"", shown(token)));
      out.add(ms, *key);
    }
    ++keys;
  }
  if (keys == 0) throw ScriptError(lineNo, fmt::format("no key after the time {}", ms));
}

}  // namespace

std::optional<Key> keyOfChar(char c) {
  if (c < 32 || c > 126) return std::nullopt;
  return Key{static_cast<std::uint8_t>(c), kScanOfChar[slotOf(c)]};
}

std::optional<Key> keyNamed(std::string_view token) {
  for (const auto& k : kNamedKeys) {
    if (k.name == token) return k.key;
  }
  if (token.size() == 1 && token[0] > 32 && token[0] != '#') return keyOfChar(token[0]);
  return std::nullopt;
}

void Script::add(std::int64_t ms, Key key) {
  if (runs_.empty() || runs_.back().at != ms) runs_.push_back({ms, 0});
  ++runs_.back().count;
  keys_.push_back(key);
}

std::vector<ScriptEvent> Script::events() const {
  std::vector<ScriptEvent> out;
  out.reserve(keys_.size());
  std::size_t k = 0;
  for (const KeyRun& r : runs_) {
    for (std::size_t i = 0; i < r.count; ++i) out.push_back({r.at, keys_[k++]});
  }
  return out;
}

Script parseScript(std::string_view text) {
  // Some editors begin a text file with a byte-order mark; it is no part of the first line.
  text = withoutByteOrderMark(text);
  Script out;
  // A run a line at most: held once, not grown by doubling (a script of a million lines).
  out.reserveRuns(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::int64_t lastMs = 0;
  std::int64_t lineNo = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    ++lineNo;
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    parseLine(line, lineNo, lastMs, out);
    pos = end + 1;
  }
  return out;
}

std::string readScriptFile(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw ScriptError(0, "is a directory");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw ScriptError(0, fmt::format("cannot open the file: {}", std::strerror(errno)));
  std::string text;
  std::array<char, 65536> chunk;
  for (;;) {
    std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
    if (text.size() + n > kMaxScriptBytes) {
      throw ScriptError(0, fmt::format("the script is longer than {} MiB", kMaxScriptBytes >> 20));
    }
    text.append(chunk.data(), n);
    if (n < chunk.size()) break;
  }
  if (std::ferror(file.get())) {
    throw ScriptError(0, fmt::format("cannot read the file: {}", std::strerror(errno)));
  }
  return text;
}

Script loadScript(const std::string& path) {
  return parseScript(readScriptFile(path));
}

ScriptFile::ScriptFile(const std::string& path, bool holdAll) : path_(path), holdAll_(holdAll) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw ScriptError(0, "is a directory");
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw ScriptError(0, fmt::format("cannot open the file: {}", std::strerror(errno)));
  struct stat st {};
  const bool regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  if (regular) {
    if (static_cast<std::uint64_t>(st.st_size) > kMaxScriptBytes) {
      ::close(fd_);
      fd_ = -1;
      throw ScriptError(0, fmt::format("the script is longer than {} MiB", kMaxScriptBytes >> 20));
    }
    size_ = st.st_size;
    modified_ = modifiedNs(st);
  }
  try {
    // The keys are held until there are more than a block of them; a file that can be read again
    // then lets them go and is only checked to its end.
    readLines(script_, 0, true);
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
  checked_ = bytes_;
  // Held keys need the file no more. Only a file of known size lets them go (a pipe cannot be
  // read again), so one that is not held is read again from its start.
  if (held_) {
    ::close(fd_);
    fd_ = -1;
  }
  // The second reading starts from the beginning.
  buffer_.clear();
  buffer_.shrink_to_fit();
  at_ = 0;
  ended_ = started_ = false;
  lineNo_ = lastMs_ = 0;
  bytes_ = 0;
}

ScriptFile::~ScriptFile() {
  if (fd_ >= 0) ::close(fd_);
}

// How much of a line is kept for the header and the end mark: far more than either can be (a
// longer line is neither, cut short or not), far less than a line may be (a quoted text of 16 MiB).
constexpr std::size_t kKeptLine = 4096;

bool ScriptFile::readLines(Script& out, std::size_t runs, bool checking) {
  constexpr std::size_t kChunk = 65536;
  const std::size_t startRuns = out.runs().size();
  for (;;) {
    // Every whole line in the buffer.
    while (started_ && (checking || out.runs().size() - startRuns < runs)) {
      const std::size_t end = buffer_.find('\n', at_);
      if (end == std::string::npos && !ended_) break;
      if (end == std::string::npos && at_ >= buffer_.size()) return false;  // the file has ended
      const std::size_t stop = end == std::string::npos ? buffer_.size() : end;
      std::string_view line(buffer_.data() + at_, stop - at_);
      at_ = end == std::string::npos ? buffer_.size() : end + 1;
      ++lineNo_;
      if (checking) {
        if (lineNo_ <= 2) {
          head_.append(line.substr(0, kKeptLine));
          if (end != std::string::npos) head_ += '\n';
        }
        std::string_view trimmed = line;
        while (!trimmed.empty() &&
               (trimmed.back() == ' ' || trimmed.back() == '\t' || trimmed.back() == '\r')) {
          trimmed.remove_suffix(1);
        }
        if (!trimmed.empty()) {
          lastLine_ = lineNo_ == 1 ? mark_ : std::string();
          lastLine_.append(trimmed.substr(0, kKeptLine));
          lastLineNumber_ = lineNo_;
        }
      }
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      parseLine(line, lineNo_, lastMs_, out);
      if (checking && held_ && !holdAll_ && out.runs().size() > kBlockRuns && size_ > 0) {
        held_ = false;  // too many to hold: counted, not kept, and read again as the run goes
      }
      if (checking && !held_) out.clear();
    }
    if (!checking && out.runs().size() - startRuns >= runs) return true;
    // More of the file: what is left of the buffer moved to its front.
    buffer_.erase(0, at_);
    at_ = 0;
    // Read into a block never cleared (the kernel writes what it reads), a small file's size
    // and one byte more at most, then added to what is left.
    const std::size_t chunk =
        size_ > 0 ? std::min(kChunk, static_cast<std::size_t>(size_) + 1) : kChunk;
    if (!chunk_) chunk_ = uninitializedArray<char>(chunk);
    ssize_t n;
    do {
      n = ::read(fd_, chunk_.get(), static_cast<unsigned>(chunk));  // at most 64 KiB
    } while (n < 0 && errno == EINTR && !checking);
    if (n < 0) {
      throw ScriptError(0, fmt::format("cannot read the file: {}", std::strerror(errno)));
    }
    buffer_.append(chunk_.get(), static_cast<std::size_t>(n));
    bytes_ += static_cast<std::uint64_t>(n);
    if (bytes_ > kMaxScriptBytes) {
      throw ScriptError(0, fmt::format("the script is longer than {} MiB", kMaxScriptBytes >> 20));
    }
    if (n == 0) ended_ = true;
    if (!started_ && (buffer_.size() >= 3 || ended_)) {
      // Some editors begin a text file with a byte-order mark; it is no part of the first line.
      started_ = true;
      const std::string_view text(buffer_);
      const std::size_t mark = text.size() - withoutByteOrderMark(text).size();
      if (checking) {
        mark_.assign(buffer_, 0, mark);
        head_ = mark_;
      }
      at_ = mark;
    }
  }
}

bool ScriptFile::next(Script& out, std::size_t runs) {
  if (held_ || fd_ < 0) return false;
  try {
    if (bytes_ == 0) {
      // The second reading: the file must be as it was checked.
      struct stat st {};
      const std::int64_t modified = ::fstat(fd_, &st) == 0 ? modifiedNs(st) : -1;
      if (st.st_size != size_ || modified != modified_ || ::lseek(fd_, 0, SEEK_SET) != 0) {
        throw ScriptError(0, "changed after it was checked");
      }
    }
    if (readLines(out, runs, false)) return true;
    if (bytes_ != checked_) throw ScriptError(0, "changed after it was checked");
  } catch (const ScriptError& e) {
    fault_ = e.line() > 0 ? fmt::format("{}:{}: {}", shownText(path_), e.line(), e.what())
                          : fmt::format("{}: {}", shownText(path_), e.what());
  }
  ::close(fd_);
  fd_ = -1;
  return false;
}

void scheduleScript(KeyQueue& keyQueue, ScriptFile& file) {
  if (file.held()) {
    scheduleScript(keyQueue, file.takeHeld());
    return;
  }
  keyQueue.scheduleFrom([&file](std::vector<KeyRun>& runs, std::vector<Key>& keys) {
    Script block;
    const bool more = file.next(block, ScriptFile::kBlockRuns);
    for (const KeyRun& r : block.runs_) runs.push_back({cyclesFromMs(r.at), r.count});
    keys.insert(keys.end(), block.keys_.begin(), block.keys_.end());
    return more;
  });
}

void scheduleScript(KeyQueue& keyQueue, const Script& script) {
  scheduleScript(keyQueue, Script(script));
}

void scheduleScript(KeyQueue& keyQueue, Script&& script) {
  for (KeyRun& r : script.runs_) r.at = cyclesFromMs(r.at);
  keyQueue.schedule(std::move(script.runs_), std::move(script.keys_));
  script = Script();
}

}  // namespace skyward
