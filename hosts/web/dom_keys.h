// The keys of a browser's key events as the PC keys the program reads: printable characters from
// the event's character (so every layout types its own digits and letters), the other keys by
// their names.
#pragma once

#include <optional>
#include <string_view>

#include "hosts/live/key_map.h"
#include "platform/key_queue.h"

namespace skyward::domkeys {

struct Mods {
  bool ctrl = false, alt = false, meta = false;
};

// `key` is the event's key value: one character, or a name such as "Enter" or "ArrowUp". Other
// keys (Shift alone, the function keys, which the game never reads, Ctrl with a letter, characters
// beyond ASCII, Tab) come back empty, and the browser keeps them: F5 still reloads, F11 is the
// page's, Ctrl+C copies and Tab moves the focus to the page's buttons.
inline std::optional<Key> keyFromDom(std::string_view key, Mods mods) {
  if (mods.meta) return std::nullopt;
  // Ctrl-Break: Ctrl+Pause (which some browsers name Cancel), as in the window. Ctrl+C is the
  // browser's (copy).
  if (mods.ctrl && (key == "Pause" || key == "Cancel")) {
    return Key{3, scan::kBreak};
  }
  if (key.size() == 1) {
    // AltGr comes as Ctrl and Alt together on some systems, and still types its character.
    if (mods.ctrl && !mods.alt) return std::nullopt;
    return keymap::keyFromChar(static_cast<unsigned char>(key[0]));
  }
  if (mods.ctrl || mods.alt) return std::nullopt;
  struct Named {
    std::string_view name;
    Key key;
  };
  static constexpr Named kNamed[] = {
      {"Enter", {13, scan::kEnter}},   {"Escape", {27, scan::kEsc}},
      {"Esc", {27, scan::kEsc}},       {"Backspace", {8, scan::kBackspace}},
      {"ArrowUp", {0, scan::kUp}},     {"ArrowDown", {0, scan::kDown}},
      {"ArrowLeft", {0, scan::kLeft}}, {"ArrowRight", {0, scan::kRight}},
      {"Up", {0, scan::kUp}},          {"Down", {0, scan::kDown}},
      {"Left", {0, scan::kLeft}},      {"Right", {0, scan::kRight}},
  };
  for (const Named& n : kNamed) {
    if (n.name == key) return n.key;
  }
  return std::nullopt;
}

// The page's own keys, as the window has them (keymap::hostKeyFromPress).
inline keymap::HostKey hostKeyFromDom(std::string_view key, Mods mods) {
  using keymap::HostKey;
  if (mods.meta) return HostKey::kNone;
  if (key == "F11" || (mods.alt && key == "Enter")) return HostKey::kFullscreen;
  if (mods.ctrl) {
    return !mods.alt && (key == "m" || key == "M") ? HostKey::kMute : HostKey::kNone;
  }
  if (mods.alt) return HostKey::kNone;
  if (key == "F12") return HostKey::kScreenshot;
  if (key == "Pause") return HostKey::kPause;
  if (key == "PageUp") return HostKey::kVolumeUp;
  if (key == "PageDown") return HostKey::kVolumeDown;
  return HostKey::kNone;
}

}  // namespace skyward::domkeys
