// The keys of the host keyboard as the PC keys the program reads: character and scan code, and
// the names a recorded input script writes them with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/key_queue.h"

namespace skyward::keymap {

// Physical key positions as USB usage numbers (page 7), the numbering the window library uses.
namespace usage {
inline constexpr int kC = 6, kM = 16;
inline constexpr int kReturn = 40, kEscape = 41, kBackspace = 42, kTab = 43;
inline constexpr int kF1 = 58, kF10 = 67, kF11 = 68, kF12 = 69, kPause = 72;
inline constexpr int kPageUp = 75, kPageDown = 78;
inline constexpr int kRight = 79, kLeft = 80, kDown = 81, kUp = 82;
inline constexpr int kKpEnter = 88, kKp2 = 90, kKp4 = 92, kKp6 = 94, kKp8 = 96;
}  // namespace usage

struct Mods {
  bool ctrl = false;
  bool numLock = false;
  bool alt = false;
};

// The keys of the way in itself, which the program never reads: full screen (F11, Alt+Enter), the
// screenshot (F12), the pause (Pause), the sound off and on (Ctrl+M) and its volume (Page Up,
// Page Down). The same in the window and the page.
enum class HostKey { kNone, kFullscreen, kScreenshot, kPause, kMute, kVolumeUp, kVolumeDown };

// `symbol` as for keyFromPress.
inline HostKey hostKeyFromPress(int position, int symbol, Mods mods) {
  if (position == usage::kF11 || (mods.alt && position == usage::kReturn)) {
    return HostKey::kFullscreen;
  }
  if (mods.ctrl) return !mods.alt && symbol == 'm' ? HostKey::kMute : HostKey::kNone;
  switch (position) {
    case usage::kF12:
      return HostKey::kScreenshot;
    case usage::kPause:
      return HostKey::kPause;
    case usage::kPageUp:
      return HostKey::kVolumeUp;
    case usage::kPageDown:
      return HostKey::kVolumeDown;
    default:
      return HostKey::kNone;
  }
}

// The PC scan code of the key that types printable character c on a US keyboard (shifted
// characters share their key's code); 0 when there is none.
inline std::uint8_t scanOfChar(unsigned char c) {
  struct Row {
    std::uint8_t scan;
    char plain, shifted;
  };
  static constexpr Row kKeys[] = {
      {2, '1', '!'},  {3, '2', '@'},   {4, '3', '#'},  {5, '4', '$'},  {6, '5', '%'},
      {7, '6', '^'},  {8, '7', '&'},   {9, '8', '*'},  {10, '9', '('}, {11, '0', ')'},
      {12, '-', '_'}, {13, '=', '+'},  {16, 'q', 'Q'}, {17, 'w', 'W'}, {18, 'e', 'E'},
      {19, 'r', 'R'}, {20, 't', 'T'},  {21, 'y', 'Y'}, {22, 'u', 'U'}, {23, 'i', 'I'},
      {24, 'o', 'O'}, {25, 'p', 'P'},  {26, '[', '{'}, {27, ']', '}'}, {30, 'a', 'A'},
      {31, 's', 'S'}, {32, 'd', 'D'},  {33, 'f', 'F'}, {34, 'g', 'G'}, {35, 'h', 'H'},
      {36, 'j', 'J'}, {37, 'k', 'K'},  {38, 'l', 'L'}, {39, ';', ':'}, {40, '\'', '"'},
      {41, '`', '~'}, {43, '\\', '|'}, {44, 'z', 'Z'}, {45, 'x', 'X'}, {46, 'c', 'C'},
      {47, 'v', 'V'}, {48, 'b', 'B'},  {49, 'n', 'N'}, {50, 'm', 'M'}, {51, ',', '<'},
      {52, '.', '>'}, {53, '/', '?'},  {57, ' ', ' '},
  };
  for (const Row& k : kKeys) {
    if (static_cast<unsigned char>(k.plain) == c || static_cast<unsigned char>(k.shifted) == c) {
      return k.scan;
    }
  }
  return 0;
}

// A character typed as text: the printable characters 32..126 with their scan codes. Other
// characters have no key on the machine's keyboard here and are not typed.
inline std::optional<Key> keyFromChar(unsigned char c) {
  if (c < 32 || c > 126) return std::nullopt;
  return Key{c, scanOfChar(c)};
}

// A key pressed that types no text: Enter, Esc, Backspace, Tab, the arrows (also on the keypad
// while NumLock is off), F1 to F10 and Ctrl-Break (Ctrl+Pause, or Ctrl+C as a convenience).
// `symbol` is the character the host's layout puts on the key (its lower case letter), so Ctrl+C
// follows the layout. Keys the machine would not see come back empty.
inline std::optional<Key> keyFromPress(int position, int symbol, Mods mods) {
  if (mods.ctrl && (position == usage::kPause || symbol == 'c')) return Key{3, scan::kBreak};
  switch (position) {
    case usage::kReturn:
    case usage::kKpEnter:
      return Key{13, scan::kEnter};
    case usage::kEscape:
      return Key{27, scan::kEsc};
    case usage::kBackspace:
      return Key{8, scan::kBackspace};
    case usage::kTab:
      return Key{9, scan::kTab};
    case usage::kUp:
      return Key{0, scan::kUp};
    case usage::kDown:
      return Key{0, scan::kDown};
    case usage::kLeft:
      return Key{0, scan::kLeft};
    case usage::kRight:
      return Key{0, scan::kRight};
    default:
      break;
  }
  if (position >= usage::kF1 && position <= usage::kF10) {
    return Key{0, static_cast<std::uint8_t>(scan::kF1 + (position - usage::kF1))};
  }
  if (!mods.numLock) {
    switch (position) {
      case usage::kKp8:
        return Key{0, scan::kUp};
      case usage::kKp2:
        return Key{0, scan::kDown};
      case usage::kKp4:
        return Key{0, scan::kLeft};
      case usage::kKp6:
        return Key{0, scan::kRight};
      default:
        break;
    }
  }
  return std::nullopt;
}

// The token an input script names the key with: a key name, a bare printable character, or a
// quoted one for the two characters that a script reads otherwise ('#' starts a comment, '"' a
// quoted token). Empty for a key no token names.
inline std::optional<std::string> scriptToken(Key key) {
  switch (key.ch) {
    case 13:
      return "Enter";
    case 27:
      return "Esc";
    case 8:
      return "Backspace";
    case 9:
      return "Tab";
    case 32:
      return "Space";
    case 3:
      return "Ctrl-Break";
    case '#':
      return "\"#\"";
    case '"':
      return "\"\\\"\"";
    case 0:
      break;
    default:
      if (key.ch > 32 && key.ch < 127) return std::string(1, static_cast<char>(key.ch));
      return std::nullopt;
  }
  switch (key.scan) {
    case scan::kUp:
      return "Up";
    case scan::kDown:
      return "Down";
    case scan::kLeft:
      return "Left";
    case scan::kRight:
      return "Right";
    default:
      break;
  }
  if (key.scan >= scan::kF1 && key.scan < scan::kF1 + 10) {
    return "F" + std::to_string(key.scan - scan::kF1 + 1);
  }
  return std::nullopt;
}

// A game controller steers like the arrows (its d-pad, or its left stick pushed past a third of
// its travel, the larger of the two axes deciding), fires like Esc with its south button and
// types Enter with Start. Buttons and axes are numbered as the window library's controller API
// numbers them.
namespace pad {
inline constexpr int kSouth = 0, kStart = 6;
inline constexpr int kDpadUp = 11, kDpadDown = 12, kDpadLeft = 13, kDpadRight = 14;
inline constexpr int kStickFar = 32767, kStickThreshold = kStickFar / 3;

inline std::optional<Key> keyFromButton(int button) {
  switch (button) {
    case kSouth:
      return Key{27, scan::kEsc};
    case kStart:
      return Key{13, scan::kEnter};
    case kDpadUp:
      return Key{0, scan::kUp};
    case kDpadDown:
      return Key{0, scan::kDown};
    case kDpadLeft:
      return Key{0, scan::kLeft};
    case kDpadRight:
      return Key{0, scan::kRight};
    default:
      return std::nullopt;
  }
}

// A button of the browser's standard gamepad layout (Gamepad API) as numbered above: south, Start
// and the d-pad; the others are not used.
inline std::optional<int> buttonOfStandard(int index) {
  switch (index) {
    case 0:
      return kSouth;
    case 9:
      return kStart;
    case 12:
      return kDpadUp;
    case 13:
      return kDpadDown;
    case 14:
      return kDpadLeft;
    case 15:
      return kDpadRight;
    default:
      return std::nullopt;
  }
}

// The arrow the left stick points to at x (right positive) and y (down positive).
inline std::optional<Key> keyFromStick(int x, int y) {
  const int ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
  if (ax < kStickThreshold && ay < kStickThreshold) return std::nullopt;
  if (ax >= ay) return Key{0, x > 0 ? scan::kRight : scan::kLeft};
  return Key{0, y > 0 ? scan::kDown : scan::kUp};
}
}  // namespace pad

}  // namespace skyward::keymap
