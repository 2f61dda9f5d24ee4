// Pictures of the screen every so many milliseconds of virtual time.
#include "hosts/headless/snapshots.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "io/output_file.h"
#include "io/png_file.h"
#include "platform/render.h"

namespace skyward {

std::string snapshotName(std::int64_t ms, int digits) {
  return fmt::format("t{:0{}}.png", ms, digits);
}

int snapshotDigits(std::int64_t lastMs) {
  return std::max(8, static_cast<int>(std::to_string(std::max<std::int64_t>(lastMs, 0)).size()));
}

Snapshots::Snapshots(const Screen& screen, std::string dir, std::int64_t everyMs,
                     std::int64_t lastMs)
    : screen_(screen), dir_(std::move(dir)), everyMs_(everyMs), digits_(snapshotDigits(lastMs)) {}

void Snapshots::attach(Clock& clock) {
  clock.addListener([this](Cycles before, Cycles after) { advanced(before, after); });
}

void Snapshots::advanced(Cycles /*before*/, Cycles after) {
  // Times only grow, so the next picture's time is all that needs remembering.
  while (cyclesFromMs(next_ * everyMs_) <= after) {
    std::int64_t ms = next_ * everyMs_;
    ++next_;
    OutputFile file((std::filesystem::path(dir_) / snapshotName(ms, digits_)).string());
    writePng(file.writePath(), renderIndexed(screen_.display(), screen_.font()), file.path());
    file.commit();
  }
}

}  // namespace skyward
