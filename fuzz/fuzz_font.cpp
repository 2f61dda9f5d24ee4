// Random bytes as a font file, compressed or not: refused with a FontError or read, never a crash.
#include <cstdint>
#include <string>

#include "io/font_file.h"
#include "platform/font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    skyward::fontOfFileBytes(bytes, "fuzz.psf");
  } catch (const skyward::FontError&) {
  }
  return 0;
}
