// Display state to RGB, and PNG files (to be built).
#include "platform/render.h"

#include <stdexcept>

namespace skyward {
const std::array<Rgb, 16> kCgaColors{};
Rgb greyOf(int) { return {}; }
Image render(const Display&, const Font&, bool) { return {}; }
void writePng(const std::string& path, const Image&) { throw std::runtime_error(path); }
Image readPng(const std::string& path) { throw std::runtime_error(path); }
}  // namespace skyward
