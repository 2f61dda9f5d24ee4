// The free room of a file system, as statvfs tells it.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>

#include "runner/room.h"

namespace skyward {

std::optional<FreeSpace> systemFreeSpace(const std::string& folder) {
  struct statvfs v {};
  struct stat st {};
  if (statvfs(folder.c_str(), &v) != 0 || stat(folder.c_str(), &st) != 0) return std::nullopt;
  FreeSpace f;
  f.device = st.st_dev;
  const auto unit = static_cast<std::int64_t>(v.f_frsize != 0 ? v.f_frsize : v.f_bsize);
  f.bytes = static_cast<std::int64_t>(v.f_bavail) * unit;
  // Some file systems (tmpfs without a limit, network ones) report no inodes at all.
  f.files = v.f_files == 0 ? -1 : static_cast<std::int64_t>(v.f_favail);
  f.block = std::max<std::int64_t>(unit, 1);
  return f;
}

}  // namespace skyward
