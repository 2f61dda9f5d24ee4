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
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace skyward {

struct ScriptEvent {
  std::int64_t ms = 0;
  Key key;
  bool operator==(const ScriptEvent&) const = default;
};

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
  // Every key with its millisecond, one by one.
  std::vector<ScriptEvent> events() const;
  bool operator==(const Script&) const = default;

 private:
  friend void scheduleScript(Keyboard& keyboard, Script&& script);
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

// The key of a key name or of a single printable character; nothing for anything else.
std::optional<Key> keyNamed(std::string_view token);
// The key that types a character 32..126; nothing for other codes.
std::optional<Key> keyOfChar(char c);

// Hands every key to the keyboard, to be typed when the clock reaches it; a script handed over
// whole becomes the keyboard's without a copy.
void scheduleScript(Keyboard& keyboard, const Script& script);
void scheduleScript(Keyboard& keyboard, Script&& script);

}  // namespace skyward
