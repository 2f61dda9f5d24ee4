// Checking before a run that its sound and snapshots fit, and that a snapshot folder holds no
// other run's pictures.
#include "runner/room.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "hosts/headless/snapshots.h"
#include "io/shown_text.h"
#include "platform/audio.h"
#include "platform/clock.h"

namespace skyward {

std::string sizeText(std::int64_t bytes) {
  if (bytes < 1000) return fmt::format("{} bytes", bytes);
  constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  double v = static_cast<double>(bytes) / 1000;
  int unit = 0;
  while (v >= 999.95 && unit < 5) {
    v /= 1000;
    ++unit;
  }
  return fmt::format("{:.1f} {}", v, kUnits[unit]);
}

std::int64_t wavBytes(std::int64_t lastMs) {
  // Two bytes a sample, and a header: 44 bytes for a WAV, a little more for an RF64.
  return 2 * firstSampleAt(cyclesFromMs(lastMs)) + 128;
}

std::string spaceRefusal(const std::vector<SpaceNeed>& needs, const FreeSpaceOf& freeOf) {
  struct Group {
    FreeSpace free;
    std::vector<const SpaceNeed*> needs;
    std::int64_t bytes = 0, files = 0;
  };
  std::map<std::uint64_t, Group> groups;
  std::vector<std::uint64_t> order;
  for (const auto& need : needs) {
    auto free = freeOf(need.folder);
    if (!free) continue;
    auto [at, added] = groups.try_emplace(free->device, Group{*free, {}, 0, 0});
    if (added) order.push_back(free->device);
    Group& g = at->second;
    // Each file takes whole blocks, at least one. (Counts this large come only from a typo.)
    const std::int64_t blocks =
        std::max<std::int64_t>(1, (need.bytesEach + g.free.block - 1) / g.free.block);
    const long double room = static_cast<long double>(blocks) * g.free.block * need.files;
    g.bytes = room > 9e18L ? std::int64_t{9'000'000'000'000'000'000}
                           : g.bytes + static_cast<std::int64_t>(room);
    g.files += need.files;
    g.needs.push_back(&need);
  }
  for (std::uint64_t device : order) {
    const Group& g = groups[device];
    std::string names, whats;
    for (const SpaceNeed* n : g.needs) {
      names += (names.empty() ? "" : " and ") + shownText(n->name);
      whats += (whats.empty() ? "" : " and ") + n->what;
    }
    const bool one = g.needs.size() == 1;
    if (g.bytes > g.free.bytes) {
      return fmt::format(
          "{}: {} {} {} ({} bytes, {}), but {} file system has {} ({} bytes) free; name a "
          "shorter --run-for or another place",
          names, sizeText(g.bytes), one ? "is" : "are", one ? "needed" : "needed together", g.bytes,
          whats, one ? "its" : "their", sizeText(g.free.bytes), g.free.bytes);
    }
    if (g.free.files >= 0 && g.files > g.free.files) {
      return fmt::format(
          "{}: {} files are needed ({}), but {} file system has room for {} more; name a "
          "shorter --run-for or another place",
          names, g.files, whats, one ? "its" : "their", g.free.files);
    }
  }
  return {};
}

std::string foreignSnapshot(const std::string& dir, std::int64_t everyMs, std::int64_t lastMs) {
  namespace fs = std::filesystem;
  const std::size_t digits = static_cast<std::size_t>(lastMs > 0 ? snapshotDigits(lastMs) : 8);
  std::error_code ec;
  std::string found;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // t, eight digits or more, .png: the names snapshots take.
    if (name.size() < 13 || name[0] != 't' || !name.ends_with(".png")) continue;
    const std::string number = name.substr(1, name.size() - 5);
    if (number.size() < 8 || number.find_first_not_of("0123456789") != std::string::npos) continue;
    bool ours = number.size() == digits && number.size() <= 18;
    if (ours) {
      const std::int64_t ms = std::stoll(number);
      ours = ms > 0 && ms % everyMs == 0 && (lastMs <= 0 || ms <= lastMs);
    }
    // The first in name order, so that the message is the same every time.
    if (!ours && (found.empty() || name < found)) found = name;
  }
  return found;
}

}  // namespace skyward
