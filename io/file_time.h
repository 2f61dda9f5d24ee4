// When a file was last changed, as its status tells it, in nanoseconds: to the nanosecond where
// the system keeps it so, to the second on Windows.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace skyward {

inline std::int64_t modifiedNs(const struct stat& st) {
#ifdef _WIN32
  return static_cast<std::int64_t>(st.st_mtime) * 1'000'000'000;
#else
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
#endif
}

}  // namespace skyward
