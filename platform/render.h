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

// A picture as colour numbers and the colours they stand for: the graphics screen's four values
// with the four colours the background and palette give them (two may be the same), or a text
// screen's sixteen colour numbers with the colours (or greys) they show.
struct IndexedImage {
  int width = 0, height = 0;
  std::vector<Rgb> palette;         // 4 or 16 entries
  std::vector<std::uint8_t> index;  // width * height, each below palette.size()
  Rgb at(int x, int y) const { return palette[index[static_cast<std::size_t>(y * width + x)]]; }
};

// One image pixel per screen pixel: 320x200 for graphics and 40-column text, 640x200 for 80
// columns. Blinking text is drawn in its visible phase when blinkOn, hidden otherwise. The text
// cursor is not drawn.
IndexedImage renderIndexed(const Display& d, const Font& font, bool blinkOn = true);
// The same picture in RGB.
Image render(const Display& d, const Font& font, bool blinkOn = true);
Image toRgb(const IndexedImage& image);

}  // namespace skyward
