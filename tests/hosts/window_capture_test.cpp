// A picture of the window taken from the X server (an xwd dump), scaled back by the centre of each
// screen pixel's place: it must be the headless screenshot of the same moment. Run by the Xvfb
// script, which names both files; skipped otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/live/picture.h"
#include "io/png_file.h"
#include "platform/render.h"

namespace skyward {
namespace {

// An X window dump of 24 or 32 bits a pixel (the virtual server's), as RGB.
Image readXwd(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), {});
  auto word = [&](std::size_t i) {
    std::size_t at = i * 4;
    if (at + 4 > d.size()) throw std::runtime_error(path + ": too short");
    return static_cast<std::uint32_t>(d[at]) << 24 | static_cast<std::uint32_t>(d[at + 1]) << 16 |
           static_cast<std::uint32_t>(d[at + 2]) << 8 | d[at + 3];
  };
  const std::uint32_t headerSize = word(0), width = word(4), height = word(5), byteOrder = word(7),
                      bitsPerPixel = word(11), bytesPerLine = word(12), colours = word(19);
  if (bitsPerPixel != 32 || width > 8192 || height > 8192) {
    throw std::runtime_error(path + ": not a 32-bit dump");
  }
  const std::size_t start = headerSize + colours * 12;
  if (start + std::size_t{bytesPerLine} * height > d.size()) {
    throw std::runtime_error(path + ": too short");
  }
  Image image{static_cast<int>(width), static_cast<int>(height), {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = d.data() + start + y * bytesPerLine + x * 4;
      if (byteOrder == 0) {
        image.rgb.insert(image.rgb.end(), {p[2], p[1], p[0]});
      } else {
        image.rgb.insert(image.rgb.end(), {p[1], p[2], p[3]});
      }
    }
  }
  return image;
}

TEST(WindowCapture, IsTheHeadlessScreenshotScaledUp) {
  const char* xwd = std::getenv("SKYWARD_WINDOW_XWD");
  const char* png = std::getenv("SKYWARD_WINDOW_PNG");
  if (!xwd || !png) GTEST_SKIP() << "run by tests/window/xvfb_replay.sh";
  Image window = readXwd(xwd);
  Image screen = readPng(png);
  const picture::Rect place =
      picture::place(window.width, window.height, picture::Aspect::kFourThree);
  ASSERT_EQ(place.h * 4, place.w * 3) << "the picture is not 4:3";
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      int wx = place.x + (2 * x + 1) * place.w / (2 * screen.width);
      int wy = place.y + (2 * y + 1) * place.h / (2 * screen.height);
      if (window.at(wx, wy) != screen.at(x, y)) {
        ADD_FAILURE() << "screen pixel " << x << "," << y;
        return;
      }
    }
  }
  // Black around the picture.
  if (place.x > 0) {
    EXPECT_EQ(window.at(0, window.height / 2), (Rgb{0, 0, 0}));
  }
}

}  // namespace
}  // namespace skyward
