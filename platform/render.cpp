// Display state to RGB pixels through the colour adapter's 16 colours, and PNG files.
#include "platform/render.h"

#include <png.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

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
  auto v = static_cast<std::uint8_t>(std::lround(0.30 * c.r + 0.59 * c.g + 0.11 * c.b));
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

void put(Image& image, int x, int y, Rgb c) {
  auto i = static_cast<std::size_t>((y * image.width + x) * 3);
  image.rgb[i] = c.r;
  image.rgb[i + 1] = c.g;
  image.rgb[i + 2] = c.b;
}

}  // namespace

Image render(const Display& d, const Font& font, bool blinkOn) {
  Image image;
  if (d.mode == ScreenMode::kGraphics) {
    image.width = Display::kWidth;
    image.height = Display::kHeight;
    image.rgb.resize(static_cast<std::size_t>(image.width * image.height * 3));
    std::array<Rgb, 4> look{shown(d, d.graphicsBackground), shown(d, paletteColor(d, 1)),
                            shown(d, paletteColor(d, 2)), shown(d, paletteColor(d, 3))};
    for (int y = 0; y < Display::kHeight; ++y) {
      for (int x = 0; x < Display::kWidth; ++x) {
        put(image, x, y,
            look[d.pixels[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] & 3]);
      }
    }
    return image;
  }
  int columns = d.width == 80 ? 80 : 40;
  image.width = columns * 8;
  image.height = Display::kRows * 8;
  image.rgb.resize(static_cast<std::size_t>(image.width * image.height * 3));
  for (int row = 0; row < Display::kRows; ++row) {
    for (int col = 0; col < columns; ++col) {
      const Cell& cell = d.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
      Rgb bg = shown(d, cell.bg & 7);
      bool hidden = cell.fg >= 16 && !blinkOn;
      Rgb fg = hidden ? bg : shown(d, cell.fg & 15);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          put(image, col * 8 + x, row * 8 + y, font.pixel(cell.ch, x, y) ? fg : bg);
        }
      }
    }
  }
  return image;
}

void writePng(const std::string& path, const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<std::size_t>(image.width * image.height * 3)) {
    throw std::runtime_error(path + ": not a whole image to write");
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  // Written through a stream of its own: libpng's own file writer removes the file when a write
  // fails, whatever the name stood for.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    throw std::runtime_error(path + ": cannot write PNG: " + std::strerror(errno));
  }
  bool written = png_image_write_to_stdio(&png, file, 0, image.rgb.data(), 0, nullptr) != 0;
  std::string why = written ? std::string() : std::string(png.message);
  png_image_free(&png);
  if (written && std::fflush(file) != 0) why = std::strerror(errno);
  if (written && why.empty() && std::ferror(file)) why = "write error";
  if (std::fclose(file) != 0 && why.empty()) why = std::strerror(errno);
  if (!why.empty()) throw std::runtime_error(path + ": cannot write PNG: " + why);
}

Image readPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    std::string why = png.message;
    png_image_free(&png);
    throw std::runtime_error(path + ": cannot read PNG: " + why);
  }
  if (png.width > 8192 || png.height > 8192) {
    png_image_free(&png);
    throw std::runtime_error(path + ": PNG too large");
  }
  png.format = PNG_FORMAT_RGB;
  Image image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
    std::string why = png.message;
    png_image_free(&png);
    throw std::runtime_error(path + ": cannot read PNG: " + why);
  }
  return image;
}

}  // namespace skyward
