// The program's own file, as the system names it in /proc.
#include "io/program_file.h"

#include <filesystem>
#include <system_error>

namespace skyward {

std::optional<std::string> programFile() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return self.string();
}

}  // namespace skyward
