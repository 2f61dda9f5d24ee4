// Reading the 8 by 8 character set from the bytes of a PSF file.
#include "platform/font.h"

namespace skyward {
namespace {

constexpr std::size_t kGlyphs = 256, kRows = 8;

std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

Font glyphsAt(const std::string& bytes, std::size_t offset) {
  Font font;
  for (std::size_t g = 0; g < kGlyphs; ++g) {
    for (std::size_t row = 0; row < kRows; ++row) {
      font.glyphs[g][row] = static_cast<std::uint8_t>(bytes[offset + g * kRows + row]);
    }
  }
  return font;
}

}  // namespace

// PSF1: 0x36 0x04, a mode byte (bit 0: 512 glyphs), the bytes per glyph (one per row), glyphs.
// PSF2: 72 b5 4a 86, then 32-bit little-endian version, header size, flags, glyph count, bytes per
// glyph, height and width; the glyphs follow the header.
Font parseFont(const std::string& bytes, const std::string& name) {
  auto fail = [&](const std::string& what) -> FontError { return FontError(name + ": " + what); };
  auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  if (bytes.size() >= 4 && b(0) == 0x36 && b(1) == 0x04) {
    std::size_t height = b(3);
    if (height != kRows) {
      throw fail("glyphs are " + std::to_string(height) + " rows high, not 8");
    }
    std::size_t count = (b(2) & 1) ? 512 : 256;
    if (bytes.size() < 4 + count * kRows) throw fail("truncated glyph data");
    return glyphsAt(bytes, 4);
  }
  if (bytes.size() >= 4 && b(0) == 0x72 && b(1) == 0xb5 && b(2) == 0x4a && b(3) == 0x86) {
    if (bytes.size() < 32) throw fail("truncated header");
    std::uint32_t headerSize = le32(bytes, 8), count = le32(bytes, 16), charSize = le32(bytes, 20);
    std::uint32_t height = le32(bytes, 24), width = le32(bytes, 28);
    if (width != 8 || height != kRows) {
      throw fail("glyphs are " + std::to_string(width) + " by " + std::to_string(height) +
                 " pixels, not 8 by 8");
    }
    if (charSize != kRows) throw fail("glyph size " + std::to_string(charSize) + " is not 8 bytes");
    if (count < kGlyphs) throw fail("only " + std::to_string(count) + " glyphs, 256 needed");
    if (headerSize < 32 || headerSize > bytes.size()) throw fail("bad header size");
    if (bytes.size() - headerSize < kGlyphs * kRows) throw fail("truncated glyph data");
    return glyphsAt(bytes, headerSize);
  }
  throw fail("not a PSF font (bad magic)");
}

}  // namespace skyward
