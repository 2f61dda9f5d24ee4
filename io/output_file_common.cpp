// What an output file does alike on every system: its temporary file's name, and how it is moved
// and dropped. Making, writing and placing it are each system's own (output_file.cpp,
// output_file_windows.cpp).
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "io/output_file.h"

namespace skyward {

std::string temporaryName(const std::string& name, std::size_t nameMax) {
  constexpr std::string_view kSuffix = ".partial-XXXXXX";
  const std::size_t room = nameMax > kSuffix.size() + 2 ? nameMax - kSuffix.size() - 1 : 1;
  std::size_t keep = std::min(name.size(), room);
  // Cut between two characters, never inside one of UTF-8.
  while (keep > 1 && keep < name.size() &&
         (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
    --keep;
  }
  std::string temporary;
  temporary.reserve(1 + keep + kSuffix.size());
  temporary += '.';
  temporary.append(name, 0, keep);
  temporary += kSuffix;
  return temporary;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      target_(std::exchange(other.target_, {})),
      temporary_(std::exchange(other.temporary_, {})),
      writePath_(std::exchange(other.writePath_, {})),
      fd_(std::exchange(other.fd_, -1)),
      direct_(std::exchange(other.direct_, false)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    drop();
    path_ = std::exchange(other.path_, {});
    target_ = std::exchange(other.target_, {});
    temporary_ = std::exchange(other.temporary_, {});
    writePath_ = std::exchange(other.writePath_, {});
    fd_ = std::exchange(other.fd_, -1);
    direct_ = std::exchange(other.direct_, false);
  }
  return *this;
}

OutputFile::~OutputFile() {
  drop();
}

}  // namespace skyward
