// The 8 by 8 character set: 256 glyphs of code page 437, from the bytes of a PSF file.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace skyward {

struct Font {
  // glyphs[code][row]: the row's 8 pixels, the leftmost in the high bit.
  std::array<std::array<std::uint8_t, 8>, 256> glyphs{};
  bool pixel(std::uint8_t code, int x, int y) const { return (glyphs[code][y] >> (7 - x)) & 1; }
};

// The glyphs from the bytes of a PSF file (already uncompressed); io/font_file.h reads the files.
// Throws FontError, its message starting with `name` as given (the caller has made it safe to
// show).
Font parseFont(const std::string& bytes, const std::string& name);

struct FontError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace skyward
