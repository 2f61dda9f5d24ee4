// Screen modes, colours and text (to be built).
#include "platform/screen.h"

#include "platform/error.h"

namespace skyward {
Text numberText(Integer) { return {}; }
Text numberText(Real) { return {}; }
Screen::Screen(Clock& clock, Keyboard& keyboard, Host& host, const Font& font, TextRefs& refs)
    : clock_(clock), keyboard_(keyboard), host_(host), font_(font), refs_(refs) {}
void Screen::start() {}
void Screen::end() {}
void Screen::setScreenMode(int, std::optional<int>) {}
void Screen::setColor(std::optional<int>, std::optional<int>, std::optional<int>) {}
void Screen::locate(std::optional<int>, std::optional<int>, std::optional<int>, std::optional<int>,
                    std::optional<int>) {}
void Screen::printText(const Item&, bool) {}
void Screen::clearScreen() {}
void Screen::setWidth(int) {}
void Screen::hideKeyLine() {}
Integer Screen::inputNumber(const Text&) { return 0; }
std::uint8_t Screen::biosPeek(std::uint16_t) { return 0; }
void Screen::biosPoke(std::uint16_t, std::uint8_t) {}
}  // namespace skyward
