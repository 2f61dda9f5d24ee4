// The name a screenshot is kept under, in the window and the page alike: skyward-YYYYMMDD-HHMMSS
// at the local time it was taken; in a folder that has one by that name already, the next free
// skyward-YYYYMMDD-HHMMSS-2 and on.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace skyward {

// Formatted by hand: the C library's strftime is a large piece of the page's script.
inline std::string screenshotStem(const std::tm& local) {
  char stem[64];
  std::snprintf(stem, sizeof stem, "skyward-%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return stem;
}

inline std::string screenshotStemNow() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return screenshotStem(local);
}

// The file name of the try numbered `attempt` (0 first).
inline std::string screenshotName(const std::string& stem, int attempt = 0) {
  return attempt == 0 ? stem + ".png" : stem + "-" + std::to_string(attempt + 1) + ".png";
}

}  // namespace skyward
