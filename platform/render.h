// Turns the display state into RGB pixels: the one renderer behind screenshots and the window.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/font.h"
#include "platform/screen.h"

namespace skyward {

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The 16 colours of the colour adapter: 0 #000000 ... 15 #FFFFFF.
extern const std::array<Rgb, 16> kCgaColors;
// The shade of grey shown for colour n on a screen without colour.
Rgb greyOf(int n);

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3
  Rgb at(int x, int y) const {
    auto i = static_cast<std::size_t>((y * width + x) * 3);
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// One image pixel per screen pixel: 320x200 for graphics and 40-column text, 640x200 for 80
// columns. Blinking text is drawn in its visible phase when blinkOn, hidden otherwise. The text
// cursor is not drawn.
Image render(const Display& d, const Font& font, bool blinkOn = true);

// PNG files (png_file.cpp, left out where there is no file system). Writes an 8-bit RGB PNG. Throws
// std::runtime_error naming the file on failure.
// Messages name the file `name` (default: path), the name the user gave for the file written at
// path, and give the system's reason for a failed write.
void writePng(const std::string& path, const Image& image, const std::string& name = {});
// Reads a PNG written by writePng (for tests and fixtures).
Image readPng(const std::string& path);

}  // namespace skyward
