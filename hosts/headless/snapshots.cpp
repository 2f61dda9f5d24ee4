// Pictures of the screen every so many milliseconds of virtual time.
#include "hosts/headless/snapshots.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "io/output_file.h"
#include "io/png_file.h"
#include "io/shown_text.h"

namespace skyward {

namespace {

// Pictures taken but not yet written, and files written in one batch, at most: 512, or a quarter
// of the files the process may hold open (each written one holds its file open until it is in
// place, and two batches may be open at once).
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

// Two encoders keep up with the run and with the thread that writes the files on a machine of
// four cores or more (more only contend for the memory and the folder); one on a smaller one.
int defaultEncoders() {
  return std::thread::hardware_concurrency() >= 4 ? 2 : 1;
}

// Writes all of png through fd; the system's reason when it cannot.
int writeWhole(int fd, const std::string& png) {
  const char* data = png.data();
  std::size_t left = png.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Makes the file of one picture under its temporary name and writes it whole, through the
// descriptor it was made with; a device or a pipe is written where it is. Throws naming the file.
OutputFile writePicture(const std::string& path, const std::string& png) {
  OutputFile file(path);
  int e = 0;
  if (file.descriptor() >= 0) {
    e = writeWhole(file.descriptor(), png);
  } else {
    const int fd = ::open(file.writePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    e = fd < 0 ? errno : writeWhole(fd, png);
    if (fd >= 0 && ::close(fd) != 0 && e == 0 && errno != EINTR) e = errno;
  }
  if (e != 0) {
    throw std::runtime_error(shownText(file.path()) + ": cannot write PNG: " + std::strerror(e));
  }
  return file;
}

}  // namespace

std::string snapshotName(std::int64_t ms, int digits) {
  return fmt::format("t{:0{}}.png", ms, digits);
}

int snapshotDigits(std::int64_t lastMs) {
  return std::max(8, static_cast<int>(std::to_string(std::max<std::int64_t>(lastMs, 0)).size()));
}

Snapshots::Snapshots(const Screen& screen, std::string dir, std::int64_t everyMs,
                     std::int64_t lastMs, int encoders)
    : screen_(screen),
      dir_(std::move(dir)),
      everyMs_(everyMs),
      digits_(snapshotDigits(lastMs)),
      encoderCount_(encoders > 0 ? encoders : defaultEncoders()) {
  spare_.reserve(jobRoom() + static_cast<std::size_t>(encoderCount_));
  committer_ = std::thread([this] { commit(); });
  try {
    placer_ = std::thread([this] { place(); });
  } catch (const std::system_error&) {
    stop();
    throw;
  }
  try {
    for (int i = 0; i < encoderCount_; ++i) encoders_.emplace_back([this] { encode(); });
  } catch (const std::system_error&) {
    // No more threads: those made encode every picture.
    if (encoders_.empty()) {
      stop();
      throw;
    }
  }
  encoderCount_ = static_cast<int>(encoders_.size());
}

Snapshots::~Snapshots() {
  stop();
}

void Snapshots::stop() noexcept {
  {
    std::lock_guard lock(mutex_);
    stopEncoding_ = true;
  }
  jobReady_.notify_all();
  for (std::thread& t : encoders_) t.join();
  encoders_.clear();
  {
    std::lock_guard lock(mutex_);
    stopPlacing_ = true;
  }
  encodedReady_.notify_all();
  if (placer_.joinable()) placer_.join();
  {
    std::lock_guard lock(mutex_);
    stopCommitting_ = true;  // (the placer says so as it ends, when there was one)
  }
  commitReady_.notify_one();
  if (committer_.joinable()) committer_.join();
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
  const std::int64_t number = next_ - 1;
  // Room for it: a few pictures waiting for each encoder (a copy of the screen each), and no
  // more waiting to be placed than a batch holds. A run that waits goes on once half the room
  // is free, not at every picture.
  std::unique_lock lock(mutex_);
  const auto full = [&] {
    return jobs_.size() >= jobRoom() || static_cast<std::size_t>(number - placed_) >= maxQueued();
  };
  if (failedAt_ == 0 && full()) {
    takerWaiting_ = true;
    room_.wait(lock, [&] {
      return failedAt_ != 0 || (jobs_.size() <= jobRoom() / 2 &&
                                static_cast<std::size_t>(number - placed_) < maxQueued());
    });
    takerWaiting_ = false;
  }
  if (failedAt_ != 0) throw std::runtime_error(error_);
  // The copy goes into a screen an encoder is done with: no memory is asked for a picture.
  std::unique_ptr<Display> copy;
  if (!spare_.empty()) {
    copy = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  if (!copy) copy = std::make_unique<Display>();
  *copy = screen_.display();
  lock.lock();
  jobs_.push_back({number, ms, std::move(copy)});
  // An encoder awake takes it; else one is woken, and wakes the next when it finds more (waking
  // a thread costs the waker more than the picture's copy).
  const bool wake = asleep_ == encoderCount_ && !waking_;
  if (wake) waking_ = true;
  lock.unlock();
  if (wake) jobReady_.notify_one();
}

void Snapshots::encode() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // (Woken, it may find the job taken by another: then it sleeps again, and may be woken again.)
    while (!stopEncoding_ && jobs_.empty()) {
      ++asleep_;
      jobReady_.wait(lock);
      --asleep_;
      waking_ = false;
    }
    if (jobs_.empty()) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // A picture after one that failed is never placed: not encoded either.
    const bool wanted = failedAt_ == 0 || job.number < failedAt_;
    ++encoding_;
    const bool roomMade = takerWaiting_ && jobs_.size() <= jobRoom() / 2;
    const bool wakeNext = !jobs_.empty() && asleep_ > 0 && !waking_;
    if (wakeNext) waking_ = true;
    lock.unlock();
    if (roomMade) room_.notify_all();
    if (wakeNext) jobReady_.notify_one();
    Encoded done;
    if (wanted) {
      try {
        done.path = (std::filesystem::path(dir_) / snapshotName(job.ms, digits_)).string();
        done.png = encodePng(renderIndexed(*job.screen, screen_.font()));
      } catch (const std::exception& e) {
        done.error = e.what();
      }
    }
    lock.lock();
    spare_.push_back(std::move(job.screen));
    --encoding_;
    if (wanted) encoded_.emplace(job.number, std::move(done));
    // The placer is woken for a few pictures at once, or for the last while no more are coming;
    // it takes what follows on its own when it comes back from a batch.
    if (placerWaiting_ && placeable()) encodedReady_.notify_one();
  }
}

void Snapshots::place() {
  std::unique_lock lock(mutex_);
  for (;;) {
    placerWaiting_ = true;
    encodedReady_.wait(lock, [this] { return stopPlacing_ || placeable(); });
    placerWaiting_ = false;
    // The pictures encoded next in order, as many as a batch holds; every one after a failure is
    // dropped.
    std::vector<Encoded> pictures;
    while (!encoded_.empty() && pictures.size() < maxQueued()) {
      auto first = encoded_.begin();
      if (failedAt_ != 0) {
        encoded_.erase(first);
        continue;
      }
      if (first->first != placed_) break;
      pictures.push_back(std::move(first->second));
      encoded_.erase(first);
      ++placed_;
    }
    if (pictures.empty()) {
      if (stopPlacing_ && encoded_.empty()) break;
      continue;
    }
    // No more files open than the process may hold: two batches at most, written or being put in
    // place; the committer catches up first.
    const std::size_t count = pictures.size();
    room_.wait(lock, [&] { return open_ + count <= 2 * maxQueued(); });
    open_ += count;
    busy_ = true;
    const std::int64_t from = placed_ - static_cast<std::int64_t>(count);
    lock.unlock();
    room_.notify_all();
    // Each written under its temporary name, up to the first that fails, while the batch before
    // is flushed and renamed.
    std::int64_t failed = 0;
    std::string why;
    std::vector<Written> batch;
    batch.reserve(pictures.size());
    for (std::size_t i = 0; i < pictures.size() && failed == 0; ++i) {
      const std::int64_t number = from + static_cast<std::int64_t>(i);
      try {
        if (!pictures[i].error.empty()) throw std::runtime_error(pictures[i].error);
        batch.push_back({number, writePicture(pictures[i].path, pictures[i].png)});
      } catch (const std::exception& e) {
        failed = number;
        why = e.what();
      }
    }
    pictures.clear();
    lock.lock();
    if (failed != 0 && failedAt_ == 0) {
      failedAt_ = failed;
      error_ = std::move(why);
    }
    open_ -= count - batch.size();  // (those never made)
    for (Written& w : batch) toCommit_.push_back(std::move(w));
    handed_ = placed_;
    busy_ = false;
    lock.unlock();
    commitReady_.notify_one();
    room_.notify_all();
    lock.lock();
  }
  stopCommitting_ = true;
  lock.unlock();
  commitReady_.notify_one();
}

void Snapshots::commit() {
  std::unique_lock lock(mutex_);
  for (;;) {
    commitReady_.wait(lock, [this] { return stopCommitting_ || handed_ != committed_; });
    if (handed_ == committed_) return;
    // Every file written meanwhile, together: those after a failure dropped.
    std::vector<OutputFile> batch;
    std::vector<Written> dropped;
    for (Written& w : toCommit_) {
      if (failedAt_ == 0 || w.number < failedAt_) {
        batch.push_back(std::move(w.file));
      } else {
        dropped.push_back(std::move(w));
      }
    }
    const std::size_t count = toCommit_.size();
    toCommit_.clear();
    const std::int64_t upTo = handed_;
    lock.unlock();
    room_.notify_all();
    dropped.clear();  // their temporary files removed
    std::string why;
    try {
      OutputFile::commitAll(batch);
    } catch (const OutputError& e) {
      why = e.what();
    }
    batch.clear();
    lock.lock();
    if (!why.empty() && failedAt_ == 0) {
      failedAt_ = upTo - 1;
      error_ = std::move(why);
    }
    committed_ = upTo;
    open_ -= count;
    room_.notify_all();
  }
}

std::size_t Snapshots::jobRoom() const {
  return 4 * static_cast<std::size_t>(encoderCount_);
}

bool Snapshots::placeable() const {
  if (encoded_.empty()) return false;
  if (failedAt_ != 0) return true;
  return encoded_.begin()->first == placed_ &&
         (encoded_.size() >= kPlaceTogether || (jobs_.empty() && encoding_ == 0));
}

void Snapshots::throwIfFailed() {
  std::lock_guard lock(mutex_);
  if (failedAt_ != 0) throw std::runtime_error(error_);
}

void Snapshots::finish() {
  {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return failedAt_ != 0 || committed_ == next_; });
  }
  throwIfFailed();
}

}  // namespace skyward
