// Drawing on the graphics screen (to be built).
#include "platform/screen.h"

namespace skyward {
void Screen::moveTo(int, int) {}
void Screen::plot(int, int, int) {}
void Screen::lineTo(int, int, int) {}
void Screen::fillBox(int, int, int) {}
void Screen::circle(int, int, int, int) {}
void Screen::floodFill(int, int, int, int) {}
void Screen::getSprite(int, int, int, int, std::span<std::uint8_t>) {}
void Screen::putSprite(int, int, std::span<const std::uint8_t>, int) {}
void Screen::drawTurtle(const Text&) {}
Text Screen::stringRef(const Text&) { return {}; }
}  // namespace skyward
