// The pictures folder on Windows: the one the system keeps for the user (its known folder, which
// the user may have moved), else the working folder.
#include <shlobj.h>
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "io/user_dirs.h"
#include "io/windows/wide.h"

namespace skyward {

std::string picturesFolder() {
  wchar_t* path = nullptr;
  std::string folder;
  if (SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_DEFAULT, nullptr, &path) == S_OK) {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::path(path), ec)) folder = utf8Name(path);
  }
  CoTaskMemFree(path);
  return folder.empty() ? std::string(".") : folder;
}

std::optional<std::string> settingsFile() {
  wchar_t* path = nullptr;
  std::optional<std::string> file;
  if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path) == S_OK) {
    file = utf8Name((std::filesystem::path(path) / L"Skyward" / L"settings.ini").wstring());
  }
  CoTaskMemFree(path);
  return file;
}

}  // namespace skyward
