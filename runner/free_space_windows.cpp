// The free room of a volume, as Windows tells it.
#include <windows.h>

#include <algorithm>
#include <functional>

#include "io/windows/wide.h"
#include "runner/room.h"

namespace skyward {

std::optional<FreeSpace> systemFreeSpace(const std::string& folder) {
  const std::wstring wide = wideName(folder.empty() ? std::string(".") : folder);
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  // The volume the folder is on, by the path it is mounted at, to add up the needs of folders on
  // one volume.
  wchar_t volume[MAX_PATH + 1] = {};
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!GetVolumePathNameW(wide.c_str(), volume, MAX_PATH)) return std::nullopt;
  FreeSpace f;
  f.device = std::hash<std::wstring>{}(volume);
  f.bytes = static_cast<std::int64_t>(available.QuadPart);
  f.files = -1;  // NTFS sets no limit on the number of files
  if (GetDiskFreeSpaceW(volume, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
    f.block = std::max<std::int64_t>(1, std::int64_t{sectorsPerCluster} * bytesPerSector);
  }
  return f;
}

}  // namespace skyward
