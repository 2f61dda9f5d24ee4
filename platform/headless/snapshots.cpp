// Pictures of the screen every so many milliseconds of virtual time.
#include "platform/headless/snapshots.h"

#include <fmt/format.h>

#include <filesystem>

#include "platform/render.h"

namespace skyward {

std::string snapshotName(std::int64_t ms) {
  return fmt::format("t{:08}.png", ms);
}

Snapshots::Snapshots(const Screen& screen, std::string dir, std::int64_t everyMs)
    : screen_(screen), dir_(std::move(dir)), everyMs_(everyMs) {}

void Snapshots::attach(Clock& clock) {
  clock.addListener([this](Cycles before, Cycles after) { advanced(before, after); });
}

void Snapshots::advanced(Cycles /*before*/, Cycles after) {
  // Times only grow, so the next picture's time is all that needs remembering.
  while (cyclesFromMs(next_ * everyMs_) <= after) {
    std::int64_t ms = next_ * everyMs_;
    ++next_;
    auto path = std::filesystem::path(dir_) / snapshotName(ms);
    writePng(path.string(), render(screen_.display(), screen_.font()));
  }
}

}  // namespace skyward
