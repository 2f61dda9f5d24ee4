// The web page's keys: a key event's value and modifiers as the key the program reads.
#include <gtest/gtest.h>

#include "hosts/web/dom_keys.h"

namespace skyward {
namespace {

// Feeds browser key values through domkeys::keyFromDom, which yields the program's keys, and
// domkeys::hostKeyFromDom, which yields the page's own, and compares each result with a table row.
// The two tables meet on some presses: F11, and Enter with Alt, give the program nothing and the
// page kFullscreen, while Pause with Ctrl gives the program a key and the page kNone. A change to
// one mapping may therefore need a row in both tables. The tests share no state.
TEST(WebKeys, KeyValuesAsTheMachinesKeys) {
  using domkeys::Mods;
  struct Case {
    const char* name;
    const char* key;
    // Ctrl, Alt and Meta, in that order, as the rows' names show. Shift needs no flag in these
    // rows because the key value already reflects it, as in "H" and "#".
    Mods mods;
    // std::nullopt means the program gets no key at all. That differs from Key{0, 72}, a real key
    // without a character, where the second number alone tells ArrowUp from ArrowDown (80).
    std::optional<Key> expected;
  };
  const Case cases[] = {
      {"a letter", "a", {}, Key{'a', 30}},
      {"a capital (the aim keys)", "H", {}, Key{'H', 35}},
      {"a digit, whatever the layout's key for it", "7", {}, Key{'7', 8}},
      {"space", " ", {}, Key{' ', 57}},
      {"a shifted character", "#", {}, Key{'#', 4}},
      {"AltGr, seen as Ctrl and Alt", "@", {true, true, false}, Key{'@', 3}},
      {"Enter", "Enter", {}, Key{13, 28}},
      {"Esc", "Escape", {}, Key{27, 1}},
      {"Backspace", "Backspace", {}, Key{8, 14}},
      {"Tab moves the page's focus", "Tab", {}, std::nullopt},
      {"up", "ArrowUp", {}, Key{0, 72}},
      {"down", "ArrowDown", {}, Key{0, 80}},
      {"left", "ArrowLeft", {}, Key{0, 75}},
      {"right", "ArrowRight", {}, Key{0, 77}},
      {"an older browser's name", "Left", {}, Key{0, 75}},
      {"Ctrl+C is the browser's copy", "c", {true, false, false}, std::nullopt},
      {"Ctrl+Pause breaks", "Pause", {true, false, false}, Key{3, 70}},
      {"Ctrl+Pause named Cancel", "Cancel", {true, false, false}, Key{3, 70}},
      {"the function keys are the browser's", "F5", {}, std::nullopt},
      {"F11 is the page's", "F11", {}, std::nullopt},
      {"Shift alone", "Shift", {}, std::nullopt},
      {"a dead key", "Dead", {}, std::nullopt},
      {"a character beyond ASCII", "\xc3\xa9", {}, std::nullopt},
      {"Ctrl with a letter is the browser's", "a", {true, false, false}, std::nullopt},
      {"Meta with a letter is the browser's", "a", {false, false, true}, std::nullopt},
      {"Alt with a named key", "Enter", {false, true, false}, std::nullopt},
      {"an empty value", "", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(domkeys::keyFromDom(c.key, c.mods), c.expected);
  }
}

// The page's own keys are the window's.
TEST(WebKeys, ThePagesOwnKeys) {
  using domkeys::Mods;
  using keymap::HostKey;
  struct Case {
    const char* key;
    Mods mods;
    // kNone leaves the press unclaimed by the page. Extra modifiers count: m with Ctrl is kMute,
    // but m with Ctrl and Alt is kNone.
    HostKey expected;
  };
  const Case cases[] = {
      {"F11", {}, HostKey::kFullscreen},
      {"Enter", {false, true, false}, HostKey::kFullscreen},
      {"F12", {}, HostKey::kScreenshot},
      {"Pause", {}, HostKey::kPause},
      {"Pause", {true, false, false}, HostKey::kNone},
      {"m", {true, false, false}, HostKey::kMute},
      {"M", {true, false, false}, HostKey::kMute},
      {"m", {true, true, false}, HostKey::kNone},
      {"m", {}, HostKey::kNone},
      {"PageUp", {}, HostKey::kVolumeUp},
      {"PageDown", {}, HostKey::kVolumeDown},
      {"F12", {false, false, true}, HostKey::kNone},
      {"Enter", {}, HostKey::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(domkeys::hostKeyFromDom(c.key, c.mods), c.expected);
  }
}

}  // namespace
}  // namespace skyward
