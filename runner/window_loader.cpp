// Finds and loads the window module, then hands it the run.
#include "runner/window_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace skyward {

namespace {

constexpr const char* kModuleName = "skyward-window.so";

// Lists the places to try, in order of preference; whether a file exists there is left to the
// caller.
std::vector<std::filesystem::path> moduleCandidates() {
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  // The link names the running binary whatever the working directory. If it cannot be read, only
  // the fixed installed path, when one is built in, remains.
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) paths.push_back(self.parent_path() / kModuleName);
#ifdef SKYWARD_WINDOW_MODULE_FROM_PROGRAM
  // Folds ".." as text: from /usr/bin, "../lib/x.so" becomes /usr/lib/x.so.
  if (!ec)
    paths.push_back((self.parent_path() / SKYWARD_WINDOW_MODULE_FROM_PROGRAM).lexically_normal());
#endif
#ifdef SKYWARD_WINDOW_MODULE
  paths.emplace_back(SKYWARD_WINDOW_MODULE);
#endif
  return paths;
}

}  // namespace

int runInLoadedWindow(const WindowOptions& options, const Font& font,
                      const std::function<int(Platform&)>& program) {
  // Holds the latest failure; a candidate that does not exist leaves it unchanged.
  std::string why = "not found";
  for (const auto& path : moduleCandidates()) {
    if (!std::filesystem::exists(path)) continue;
    // Kept loaded until the program ends: the audio thread and the listeners live in it.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes a missing library or symbol fail here, where the next candidate can still be
    // tried.
    if (module == nullptr) {
      const char* error = dlerror();
      why = error != nullptr ? error : path.string();
      continue;
    }
    auto* entry = reinterpret_cast<WindowEntry*>(dlsym(module, kWindowEntry));
    if (entry == nullptr) {
      why = path.string() + ": no " + kWindowEntry;
      continue;
    }
    // The first module with an entry point decides the result, even a failing one.
    return entry(options, font, program);
  }
  std::cerr << "skyward: cannot load the window back end (" << kModuleName << "): " << why
            << "; run with --headless\n";
  return 1;
}

}  // namespace skyward
