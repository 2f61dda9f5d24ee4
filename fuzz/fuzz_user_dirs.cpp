// Feeds arbitrary bytes to the user-dirs.dirs reader: any folder it names is absolute.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "io/user_dirs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* home : {"/home/ada", ""}) {
    auto dir = skyward::userDir(text, "PICTURES", home);
    if (dir && !dir->starts_with('/')) std::abort();
  }
  return 0;
}
