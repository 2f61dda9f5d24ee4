// Pictures of the screen every so many milliseconds of virtual time.
#include "hosts/headless/snapshots.h"

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "io/output_file.h"
#include "io/png_file.h"
#include "io/shown_text.h"
#include "platform/render.h"

namespace skyward {

namespace {

// Pictures written but not yet in place, at most: 512, or a quarter of the files the process may
// hold open (each holds its file open).
std::size_t maxQueued() {
  static const std::size_t most = [] {
    rlimit files{};
    const auto limit = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                           ? static_cast<std::size_t>(files.rlim_cur)
                           : std::size_t{2048};
    return std::clamp<std::size_t>(limit / 4, 2, 512);
  }();
  return most;
}

}  // namespace

std::string snapshotName(std::int64_t ms, int digits) {
  return fmt::format("t{:0{}}.png", ms, digits);
}

int snapshotDigits(std::int64_t lastMs) {
  return std::max(8, static_cast<int>(std::to_string(std::max<std::int64_t>(lastMs, 0)).size()));
}

Snapshots::Snapshots(const Screen& screen, std::string dir, std::int64_t everyMs,
                     std::int64_t lastMs)
    : screen_(screen), dir_(std::move(dir)), everyMs_(everyMs), digits_(snapshotDigits(lastMs)) {
  placer_ = std::thread([this] { place(); });
}

Snapshots::~Snapshots() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  placer_.join();
}

void Snapshots::attach(Clock& clock) {
  clock.addListener([this](Cycles before, Cycles after) { advanced(before, after); });
}

void Snapshots::advanced(Cycles /*before*/, Cycles after) {
  // Times only grow, so the next picture's time is all that needs remembering.
  while (cyclesFromMs(next_ * everyMs_) <= after) {
    std::int64_t ms = next_ * everyMs_;
    ++next_;
    take(ms);
  }
}

void Snapshots::take(std::int64_t ms) {
  throwIfFailed();
  OutputFile file((std::filesystem::path(dir_) / snapshotName(ms, digits_)).string());
  const IndexedImage image = renderIndexed(screen_.display(), screen_.font());
  if (file.descriptor() < 0) {
    writePng(file.writePath(), image, file.path());
  } else {
    // Written whole through the descriptor the file was made with.
    const std::string png = encodePng(image);
    const char* data = png.data();
    std::size_t left = png.size();
    while (left > 0) {
      const ssize_t n = ::write(file.descriptor(), data, left);
      if (n < 0) {
        throw std::runtime_error(shownText(file.path()) +
                                 ": cannot write PNG: " + std::strerror(errno));
      }
      data += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queued_.size() < maxQueued(); });
  queued_.push_back(std::move(file));
  const bool wake = queued_.size() == 1;  // else the thread is busy, and takes it next
  lock.unlock();
  if (wake) changed_.notify_all();
}

void Snapshots::place() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !queued_.empty(); });
    if (queued_.empty()) return;
    std::vector<OutputFile> batch = std::exchange(queued_, {});
    busy_ = true;
    lock.unlock();
    changed_.notify_all();
    std::string why;
    try {
      OutputFile::commitAll(batch);
    } catch (const OutputError& e) {
      why = e.what();
    }
    batch.clear();
    lock.lock();
    if (error_.empty()) error_ = why;
    busy_ = false;
    changed_.notify_all();
  }
}

void Snapshots::throwIfFailed() {
  std::lock_guard lock(mutex_);
  if (!error_.empty()) throw std::runtime_error(error_);
}

void Snapshots::finish() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queued_.empty() && !busy_; });
  }
  throwIfFailed();
}

}  // namespace skyward
