// RGB PNG files, written and read through the PNG library: for the tests and their fixtures (the
// program itself writes palette pictures, png_file.cpp, and never maps the library).
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "io/png_file.h"
#include "io/shown_text.h"

namespace skyward {

void writePng(const std::string& path, const Image& image, const std::string& name) {
  const std::string shown = shownText(name.empty() ? path : name);
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<std::size_t>(image.width * image.height * 3)) {
    throw std::runtime_error(shown + ": not a whole image to write");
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
    throw std::runtime_error(shown + ": cannot write PNG: " + std::strerror(errno));
  }
  errno = 0;
  bool written = png_image_write_to_stdio(&png, file, 0, image.rgb.data(), 0, nullptr) != 0;
  const int writeError = errno;
  // A write the system refused: its reason, not the library's "Write Error".
  std::string why = written                                ? std::string()
                    : std::ferror(file) && writeError != 0 ? std::strerror(writeError)
                                                           : std::string(png.message);
  png_image_free(&png);
  if (written && std::fflush(file) != 0) why = std::strerror(errno);
  if (written && why.empty() && std::ferror(file)) why = "write error";
  if (std::fclose(file) != 0 && why.empty()) why = std::strerror(errno);
  if (!why.empty()) throw std::runtime_error(shown + ": cannot write PNG: " + why);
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
