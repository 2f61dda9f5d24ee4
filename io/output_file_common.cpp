// What an output file does alike on every system: it is moved and dropped the same way; making,
// writing and placing it are each system's own (output_file.cpp, output_file_windows.cpp).
#include <utility>

#include "io/output_file.h"

namespace skyward {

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
