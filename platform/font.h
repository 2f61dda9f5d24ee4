// The 8 by 8 character set: 256 glyphs of code page 437, read from a PSF file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace skyward {

struct Font {
  // glyphs[code][row]: the row's 8 pixels, the leftmost in the high bit.
  std::array<std::array<std::uint8_t, 8>, 256> glyphs{};
  bool pixel(std::uint8_t code, int x, int y) const { return (glyphs[code][y] >> (7 - x)) & 1; }
};

// Reads a PSF1 or PSF2 font of 8-pixel-wide glyphs (gzip-compressed or not). Glyphs taller than 8
// rows are refused; 256 glyphs at least. Throws FontError naming the file and what is wrong.
// (font_file.cpp, left out where there is no file system: there the bytes come to parseFont.)
Font loadFont(const std::string& path);
// The same, where a signal's handler may cut a wait short (a FIFO that no one opens or writes):
// an open or read so interrupted asks goOn() whether to go on waiting, and when it says no,
// FontInterrupted is thrown. (Without goOn, such an interruption is a FontError.)
Font loadFont(const std::string& path, const std::function<bool()>& goOn);
// The font shown unless another is named: alt-8x8 as the program's own package installs it
// (beside the program, SKYWARD_FONT_FROM_PROGRAM from its folder), else console-data's. Throws
// FontError naming each place and what provides it when the font is in neither.
Font loadDefaultFont();
// The same, from the bytes of the file (already uncompressed).
Font parseFont(const std::string& bytes, const std::string& name);
// The same, from the bytes of the file as it is: gzip-compressed (one member or more) or plain
// (font_file.cpp, as loadFont).
Font fontOfFileBytes(const std::string& bytes, const std::string& name);

struct FontError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// What loadFont throws when its goOn says no more waiting.
struct FontInterrupted {};

}  // namespace skyward
