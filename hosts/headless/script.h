// Input scripts: the keys a headless run types, each at its virtual millisecond.
//
// One event a line: `<ms> <token>...`, ms a non-negative whole number of virtual milliseconds
// since the start that never decreases from one line to the next. Several tokens on a line are
// typed in that order at that ms. `#` starts a comment that runs to the end of the line, also after
// tokens (but not inside a quoted token); blank lines are allowed; a line may end in CR LF.
//
// Tokens:
// - a key name, spelt exactly so (case matters): Enter Esc Backspace Tab Space Up Down Left Right
//   F1 ... F10 Ctrl-Break;
// - a single printable character (codes 33..126): that key, with its character code and the scan
//   code of its key on the usual PC keyboard (US layout). `#` and `"` cannot stand alone, since
//   they start a comment and a quoted text: type them as "#" and "\"";
// - a double-quoted text: each of its characters typed in turn (blanks included, codes 32..126).
//   Inside it `\"` types a double quote and `\\` a backslash; no other escapes exist. "" is
//   refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_queue.h"

namespace skyward {

struct ScriptEvent {
  std::int64_t ms = 0;
  Key key;
  bool operator==(const ScriptEvent&) const = default;
};

class ScriptFile;

// A parsed script, as little as it can be held in: its keys in order, two bytes each, and the runs
// of them typed at one millisecond (a quoted text is one run however long it is).
class Script {
 public:
  // A key typed at ms, no earlier than the last one added.
  void add(std::int64_t ms, Key key);
  void reserveRuns(std::size_t runs) { runs_.reserve(runs); }
  // The runs, `at` in milliseconds.
  const std::vector<KeyRun>& runs() const { return runs_; }
  const std::vector<Key>& keys() const { return keys_; }
  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  void clear() {
    runs_.clear();
    keys_.clear();
  }
  // Every key with its millisecond, one by one.
  std::vector<ScriptEvent> events() const;
  bool operator==(const Script&) const = default;

 private:
  friend void scheduleScript(KeyQueue& keyQueue, Script&& script);
  friend void scheduleScript(KeyQueue& keyQueue, ScriptFile& file);
  std::vector<KeyRun> runs_;
  std::vector<Key> keys_;
};

// A malformed script: the line (counted from 1) and what is wrong with it.
class ScriptError : public std::runtime_error {
 public:
  ScriptError(std::int64_t line, const std::string& what) : std::runtime_error(what), line_(line) {}
  std::int64_t line() const { return line_; }

 private:
  std::int64_t line_;
};

// The largest time a script may name (about 31 years of virtual time).
inline constexpr std::int64_t kMaxScriptMs = 1'000'000'000'000;

// Parses the text of a script. Throws ScriptError at the first fault.
Script parseScript(std::string_view text);

// The largest script file read: far more keys than hours of play type. A longer one is refused
// unread.
inline constexpr std::size_t kMaxScriptBytes = 16u << 20;

// The text of a script file. Throws ScriptError with line 0 when it cannot be read or is longer
// than kMaxScriptBytes.
std::string readScriptFile(const std::string& path);
// Reads and parses a script file. Throws ScriptError (line 0 when the file cannot be read).
Script loadScript(const std::string& path);

// A script file read as the run reaches it. Opening reads it through once, checking every line
// (and holding its keys when there are few, or when the file cannot be read again, a pipe); a long
// file is then read again a block of lines at a time as its keys fall due, so that the run holds
// a block's keys, however long the script.
class ScriptFile {
 public:
  // Opens and checks the file: throws ScriptError as loadScript does. holdAll keeps every key,
  // for a run that schedules keys of its own beside the script's (the window's).
  explicit ScriptFile(const std::string& path, bool holdAll = false);
  ~ScriptFile();
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;

  // The first two lines as written (for a recording's header), and the last line that is not
  // blank, without its trailing blanks, with its number (for a recording's end mark); of a line
  // longer than either can be, its first 4,096 bytes.
  const std::string& head() const { return head_; }
  const std::string& lastLine() const { return lastLine_; }
  std::int64_t lastLineNumber() const { return lastLineNumber_; }
  // Every key, held when the file was opened; false when they are read as the run goes.
  bool held() const { return held_; }
  // The keys of the next lines, at least `runs` runs of them unless the file ends, added to out;
  // false once the file has ended. A file that reads otherwise than when it was checked ends
  // there, and fault() says so.
  bool next(Script& out, std::size_t runs);
  const std::string& fault() const { return fault_; }
  // Takes the keys held.
  Script takeHeld() { return std::move(script_); }

  // Lines read at a time; a script of fewer runs is held whole.
  static constexpr std::size_t kBlockRuns = 4096;

 private:
  // Reads and parses lines until out has `runs` more runs or the file ends; false at its end.
  bool readLines(Script& out, std::size_t runs, bool checking);
  int fd_ = -1;
  std::string path_;
  std::string buffer_;             // bytes read and not yet parsed
  std::unique_ptr<char[]> chunk_;  // what one read fills
  std::size_t at_ = 0;             // where the next line starts in buffer_
  bool ended_ = false;             // nothing more to read from the file
  bool started_ = false;           // the byte-order mark has been looked for
  std::int64_t lineNo_ = 0, lastMs_ = 0;
  std::uint64_t bytes_ = 0;  // read so far in this pass
  std::string head_, lastLine_, fault_;
  std::string mark_;  // the byte-order mark the file begins with, if any
  std::int64_t lastLineNumber_ = 0;
  bool held_ = true, holdAll_ = false;
  Script script_;
  // The file as it was checked, to see that the second reading reads the same.
  std::int64_t size_ = 0, modified_ = 0;
  std::uint64_t checked_ = 0;  // bytes of the first reading
};

// The key of a key name or of a single printable character; nothing for anything else.
std::optional<Key> keyNamed(std::string_view token);
// The key that types a character 32..126; nothing for other codes.
std::optional<Key> keyOfChar(char c);

// Hands every key to the keyboard, to be typed when the clock reaches it; a script handed over
// whole becomes the keyboard's without a copy.
void scheduleScript(KeyQueue& keyQueue, const Script& script);
void scheduleScript(KeyQueue& keyQueue, Script&& script);
// Hands the keyboard the keys of a script file, all of them when they are held, otherwise a block
// at a time as the clock reaches them. The file must outlive the run.
void scheduleScript(KeyQueue& keyQueue, ScriptFile& file);

}  // namespace skyward
