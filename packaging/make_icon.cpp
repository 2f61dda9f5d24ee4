// Makes the program's icon from a screenshot: a part of the screen, each pixel drawn 5 wide and 6
// tall as the colour monitor showed it, centred on a square with a clear margin; with size 0, the
// part alone at that scale (the screenshots software centres show).
#include <png.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

constexpr int kPixelWidth = 5, kPixelHeight = 6;

bool number(const char* text, int& v) {
  std::string_view s(text);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && v >= 0;
}

int fail(const char* what, const char* detail) {
  std::fprintf(stderr, "make_icon: %s%s%s\n", what, detail[0] ? ": " : "", detail);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int x = 0, y = 0, w = 0, h = 0, size = 0;
  if (argc != 8 || !number(argv[2], x) || !number(argv[3], y) || !number(argv[4], w) ||
      !number(argv[5], h) || !number(argv[6], size) || w == 0 || h == 0) {
    std::fprintf(stderr, "usage: make_icon SCREENSHOT.png X Y WIDTH HEIGHT SIZE|0 ICON.png\n");
    return 2;
  }
  const bool exact = size == 0;
  const int width = exact ? w * kPixelWidth : size, height = exact ? h * kPixelHeight : size;
  if (w * kPixelWidth > width || h * kPixelHeight > height) {
    return fail("the part does not fit the icon", "");
  }

  png_image in{};
  in.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&in, argv[1])) return fail(argv[1], in.message);
  in.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> screen(PNG_IMAGE_SIZE(in));
  if (!png_image_finish_read(&in, nullptr, screen.data(), 0, nullptr)) {
    return fail(argv[1], in.message);
  }
  if (static_cast<png_uint_32>(x + w) > in.width || static_cast<png_uint_32>(y + h) > in.height) {
    return fail("the part lies outside the screenshot", argv[1]);
  }

  // Transparent everywhere but the part of the screen.
  std::vector<png_byte> icon(static_cast<std::size_t>(width) * height * 4, 0);
  const int left = (width - w * kPixelWidth) / 2, top = (height - h * kPixelHeight) / 2;
  for (int iy = 0; iy < h * kPixelHeight; ++iy) {
    for (int ix = 0; ix < w * kPixelWidth; ++ix) {
      const std::size_t from =
          (static_cast<std::size_t>(y + iy / kPixelHeight) * in.width + x + ix / kPixelWidth) * 4;
      const std::size_t to = (static_cast<std::size_t>(top + iy) * width + left + ix) * 4;
      for (int c = 0; c < 4; ++c) icon[to + c] = screen[from + c];
    }
  }

  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = static_cast<png_uint_32>(width);
  out.height = static_cast<png_uint_32>(height);
  out.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&out, argv[7], 0, icon.data(), 0, nullptr)) {
    return fail(argv[7], out.message);
  }
  return 0;
}
