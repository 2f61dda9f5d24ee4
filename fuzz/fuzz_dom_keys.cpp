// Feeds arbitrary key values and modifiers to the web page's key mapping: it never reads past the
// value, what it gives is a key of the machine's keyboard, and a key the page keeps for itself
// types nothing besides.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hosts/web/dom_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte holds the modifiers; the rest is the key value.
  skyward::domkeys::Mods mods{(data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) != 0};
  std::string_view key(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool own = skyward::domkeys::hostKeyFromDom(key, mods) != skyward::keymap::HostKey::kNone;
  if (own && skyward::domkeys::keyFromDom(key, mods)) std::abort();
  if (auto k = skyward::domkeys::keyFromDom(key, mods)) {
    // A character key is printable ASCII or one of the control keys; the others have no character.
    bool printable = k->ch >= 32 && k->ch <= 126;
    bool control = k->ch == 3 || k->ch == 8 || k->ch == 9 || k->ch == 13 || k->ch == 27;
    if (!printable && !control && k->ch != 0) std::abort();
    if (k->ch == 0 && k->scan == 0) std::abort();
  }
  return 0;
}
