// Display state to RGB pixels through the colour adapter's 16 colours.
#include "platform/render.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace skyward {

const std::array<Rgb, 16> kCgaColors{{
    {0x00, 0x00, 0x00},  // 0 black
    {0x00, 0x00, 0xAA},  // 1 blue
    {0x00, 0xAA, 0x00},  // 2 green
    {0x00, 0xAA, 0xAA},  // 3 cyan
    {0xAA, 0x00, 0x00},  // 4 red
    {0xAA, 0x00, 0xAA},  // 5 magenta
    {0xAA, 0x55, 0x00},  // 6 brown
    {0xAA, 0xAA, 0xAA},  // 7 white
    {0x55, 0x55, 0x55},  // 8 grey
    {0x55, 0x55, 0xFF},  // 9 light blue
    {0x55, 0xFF, 0x55},  // 10 light green
    {0x55, 0xFF, 0xFF},  // 11 light cyan
    {0xFF, 0x55, 0x55},  // 12 light red
    {0xFF, 0x55, 0xFF},  // 13 light magenta
    {0xFF, 0xFF, 0x55},  // 14 yellow
    {0xFF, 0xFF, 0xFF},  // 15 bright white
}};

// A colourless screen shows each colour at its brightness: 0.30 R + 0.59 G + 0.11 B, rounded.
Rgb greyOf(int n) {
  const Rgb& c = kCgaColors[static_cast<std::size_t>(n & 15)];
  auto v = static_cast<std::uint8_t>(roundHalfAway(0.30 * c.r + 0.59 * c.g + 0.11 * c.b));
  return {v, v, v};
}

namespace {

Rgb shown(const Display& d, int n) {
  return d.colorShown ? kCgaColors[static_cast<std::size_t>(n & 15)] : greyOf(n);
}

// The colour numbers of graphics pixel values 1..3: palette 0 green, red, brown; palette 1 cyan,
// magenta, white; high intensity adds 8.
int paletteColor(const Display& d, int value) {
  static constexpr int kPalettes[2][3] = {{2, 4, 6}, {3, 5, 7}};
  return kPalettes[d.palette & 1][value - 1] + (d.highIntensity() ? 8 : 0);
}

constexpr std::uint64_t kOnes = 0x0101010101010101;

// Each byte of a glyph row as eight bytes of 0xFF (pixel set) or 0, the leftmost pixel (the high
// bit) first in memory.
constexpr auto kSpread = [] {
  std::array<std::uint64_t, 256> t{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    std::uint64_t spread = 0;
    for (unsigned x = 0; x < 8; ++x) {
      if ((bits >> (7 - x)) & 1) {
        const unsigned at = std::endian::native == std::endian::little ? x : 7 - x;
        spread |= std::uint64_t{0xFF} << (8 * at);
      }
    }
    t[bits] = spread;
  }
  return t;
}();

}  // namespace

IndexedImage renderIndexed(const Display& d, const Font& font, bool blinkOn) {
  IndexedImage image;
  if (d.mode == ScreenMode::kGraphics) {
    image.width = Display::kWidth;
    image.height = Display::kHeight;
    image.palette = {shown(d, d.graphicsBackground), shown(d, paletteColor(d, 1)),
                     shown(d, paletteColor(d, 2)), shown(d, paletteColor(d, 3))};
    image.index.resize(static_cast<std::size_t>(image.width * image.height));
    // The values are the colour numbers, eight at a time.
    static_assert(sizeof d.pixels == Display::kWidth * Display::kHeight &&
                  Display::kWidth % 8 == 0);
    const auto* in = reinterpret_cast<const std::uint8_t*>(&d.pixels);
    std::uint8_t* out = image.index.data();
    for (std::size_t i = 0; i < sizeof d.pixels; i += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, in + i, 8);
      eight &= 3 * kOnes;
      std::memcpy(out + i, &eight, 8);
    }
    return image;
  }
  int columns = d.width == 80 ? 80 : 40;
  image.width = columns * 8;
  image.height = Display::kRows * 8;
  image.palette.resize(16);
  for (int n = 0; n < 16; ++n) image.palette[static_cast<std::size_t>(n)] = shown(d, n);
  image.index.resize(static_cast<std::size_t>(image.width * image.height));
  const auto width = static_cast<std::size_t>(image.width);
  for (int row = 0; row < Display::kRows; ++row) {
    for (int col = 0; col < columns; ++col) {
      const Cell& cell = d.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
      const auto bg = static_cast<std::uint8_t>(cell.bg & 7);
      bool hidden = cell.fg >= 16 && !blinkOn;
      const auto fg = hidden ? bg : static_cast<std::uint8_t>(cell.fg & 15);
      std::uint8_t* out = image.index.data() + static_cast<std::size_t>(row * 8) * width +
                          static_cast<std::size_t>(col * 8);
      // Eight pixels at a time: each glyph row's bits spread to whole bytes pick fg or bg.
      const std::uint64_t fg8 = fg * kOnes, bg8 = bg * kOnes;
      for (std::size_t y = 0; y < 8; ++y, out += width) {
        const std::uint64_t mask = kSpread[font.glyphs[cell.ch][y]];
        const std::uint64_t eight = (fg8 & mask) | (bg8 & ~mask);
        std::memcpy(out, &eight, 8);
      }
    }
  }
  return image;
}

Image toRgb(const IndexedImage& indexed) {
  Image image;
  image.width = indexed.width;
  image.height = indexed.height;
  image.rgb.resize(indexed.index.size() * 3);
  std::uint8_t* out = image.rgb.data();
  for (std::uint8_t i : indexed.index) {
    const Rgb& c = indexed.palette[i];
    *out++ = c.r;
    *out++ = c.g;
    *out++ = c.b;
  }
  return image;
}

Image render(const Display& d, const Font& font, bool blinkOn) {
  return toRgb(renderIndexed(d, font, blinkOn));
}

}  // namespace skyward
