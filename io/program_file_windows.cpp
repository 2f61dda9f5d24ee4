// The program's own file, as Windows names the module that started the process.
#include <windows.h>

#include <vector>

#include "io/program_file.h"
#include "io/windows/wide.h"

namespace skyward {

std::optional<std::string> programFile() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::nullopt;
    if (n < path.size()) return utf8Name(std::wstring(path.data(), n));
    if (path.size() >= 32768) return std::nullopt;
    path.resize(path.size() * 2);
  }
}

}  // namespace skyward
