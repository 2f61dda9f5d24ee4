// Room for a run's outputs, checked before it starts: the sound and the snapshots of a run whose
// length is known must fit in the free space of their file systems, and a snapshot folder must
// not hold pictures of another run that this one would leave beside its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace skyward {

// What an output will take at most: `files` files of up to `bytesEach` bytes in `folder`.
struct SpaceNeed {
  std::string name;    // as the user gave it
  std::string folder;  // where it is written
  std::int64_t bytesEach = 0;
  std::int64_t files = 1;
  std::string what;  // for the message: "the sound of up to 3600000 ms"
};

// A file system's free room as an unprivileged writer sees it.
struct FreeSpace {
  std::uint64_t device = 0;  // the same for folders of one file system
  std::int64_t bytes = 0;
  std::int64_t files = 0;     // inodes; a negative count: no limit known
  std::int64_t block = 4096;  // the smallest room one file takes
};
using FreeSpaceOf = std::function<std::optional<FreeSpace>(const std::string& folder)>;

// The system's figures (statvfs); nothing when they cannot be read.
std::optional<FreeSpace> systemFreeSpace(const std::string& folder);

// Empty when every need fits; else the message, naming the file(s) and the sizes. Needs on one
// file system are added up. A folder whose figures cannot be read is not checked.
std::string spaceRefusal(const std::vector<SpaceNeed>& needs, const FreeSpaceOf& freeOf);

// Bytes as a person reads them: "512 bytes", "4.2 MB", "9.6 TB".
std::string sizeText(std::int64_t bytes);

// The most bytes the WAV of a run of up to lastMs takes.
std::int64_t wavBytes(std::int64_t lastMs);

// A snapshot already in dir that a run taking one every everyMs ms up to lastMs (0: no end) would
// not write over, or empty: left there, it would look like part of this run.
std::string foreignSnapshot(const std::string& dir, std::int64_t everyMs, std::int64_t lastMs);

}  // namespace skyward
