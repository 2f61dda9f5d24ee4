// The character set's font files: read from a path (plain or gzip-compressed PSF), or the
// program's own default.
#pragma once

#include <functional>
#include <string>

#include "platform/font.h"

namespace skyward {

// Reads a PSF1 or PSF2 font of 8-pixel-wide glyphs (gzip-compressed or not). Glyphs taller than 8
// rows are refused; 256 glyphs at least. Throws FontError naming the file and what is wrong.
// (Left out where there is no file system: there the bytes come to parseFont.)
Font loadFont(const std::string& path);
// The same, where a signal's handler may cut a wait short (a FIFO that no one opens or writes):
// an open or read so interrupted asks goOn() whether to go on waiting, and when it says no,
// FontInterrupted is thrown. (Without goOn, such an interruption is a FontError.)
Font loadFont(const std::string& path, const std::function<bool()>& goOn);
// The font shown unless another is named: alt-8x8 as the program's own package installs it
// (beside the program, SKYWARD_FONT_FROM_PROGRAM from its folder), else console-data's. Throws
// FontError naming each place and what provides it when the font is in neither.
Font loadDefaultFont();
// A font from the bytes of its file as it is, gzip-compressed (one member or more) or plain, as
// loadFont reads it. Messages show the name escaped.
Font fontOfFileBytes(const std::string& bytes, const std::string& name);

// What loadFont throws when its goOn says no more waiting.
struct FontInterrupted {};

}  // namespace skyward
