// WAV files of the speaker's tones, written a block at a time as the run goes: to a file by a
// thread of its own, leaving its pages of silence unwritten, then given the header of what it
// holds; to a pipe, a header with open sizes, then the samples.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <bitset>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "io/shown_text.h"
#include "io/wav.h"

namespace skyward {

namespace {

constexpr std::int64_t kChunk = 65536;  // samples rendered and written at a time

void putLe(std::vector<unsigned char>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Writes all of it; false, errno set, when the system refuses.
bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes all of it at `at`; false, errno set, when the system refuses.
bool writeAllAt(int fd, const unsigned char* data, std::size_t size, off_t at) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, at);
    if (n < 0) return false;
    data += n;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

constexpr std::size_t kPage = 4096;

// Whether n bytes are all 0 (looked at 64 at a time, so that sound is found at once).
bool allZero(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    std::uint64_t w[8];
    std::memcpy(w, p + i, sizeof w);
    if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) != 0) return false;
  }
  for (; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

void putTag(std::vector<unsigned char>& out, std::string_view t) {
  for (char c : t) out.push_back(static_cast<unsigned char>(c));
}

// The format chunk of mono 16-bit PCM at `rate`: the plain one, or the extensible one (22 bytes
// more: 16 valid bits, the front centre speaker, the PCM subformat).
void putFormat(std::vector<unsigned char>& h, std::uint32_t rate, bool extensible) {
  putTag(h, "fmt ");
  putLe(h, extensible ? 40 : 16, 4);
  putLe(h, extensible ? 0xFFFE : 1, 2);
  putLe(h, 1, 2);  // mono
  putLe(h, rate, 4);
  putLe(h, rate * 2, 4);  // bytes a second
  putLe(h, 2, 2);         // bytes a frame
  putLe(h, 16, 2);        // bits a sample
  if (!extensible) return;
  putLe(h, 22, 2);
  putLe(h, 16, 2);
  putLe(h, 4, 4);
  for (unsigned b : {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00,
                     0x38, 0x9B, 0x71}) {
    h.push_back(static_cast<unsigned char>(b));
  }
}

// Header bytes of a plain WAV file and of an RF64 one (also when shrunk back).
constexpr std::int64_t kPlainHeader = 44, kRf64Header = 112;

// The system's calls for a file stored through a mapping, and for its writeback started early;
// where there are none, a file is written by hand.
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
// Whether the file is on tmpfs, where storing through a mapping beats writing, and may be sized
// past what it will hold while it is written (no file-size limit set).
bool storedBestMapped(int fd) {
  struct statfs fs {};
  rlimit limit{};
  return (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR && fstatfs(fd, &fs) == 0 &&
         fs.f_type == TMPFS_MAGIC && getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
         limit.rlim_cur == RLIM_INFINITY;
}
// n bytes of the file from `at` mapped to be written, or null.
unsigned char* mapShared(int fd, std::int64_t at, std::size_t n) {
  void* m = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(at));
  return m == MAP_FAILED ? nullptr : static_cast<unsigned char*>(m);
}
// The mapped pages of [at, at + n) made, so that one the file system cannot give is an error,
// not a signal: false then.
bool makePages(unsigned char* at, std::size_t n) {
  return madvise(at, n, MADV_POPULATE_WRITE) == 0;
}
void unmapShared(unsigned char* at, std::size_t n) {
  munmap(at, n);
}
#else
bool storedBestMapped(int) {
  return false;
}
unsigned char* mapShared(int, std::int64_t, std::size_t) {
  return nullptr;
}
bool makePages(unsigned char*, std::size_t) {
  return false;
}
void unmapShared(unsigned char*, std::size_t) {}
#endif
#ifdef SYNC_FILE_RANGE_WRITE
constexpr bool kStartsWriteback = true;
void startWritingBack(int fd, std::int64_t at, std::int64_t n) {
  sync_file_range(fd, at, n, SYNC_FILE_RANGE_WRITE);
}
#else
constexpr bool kStartsWriteback = false;
void startWritingBack(int, std::int64_t, std::int64_t) {}
#endif

}  // namespace

// The file, written by threads of their own: the run fills a block of whole pages, marking the
// pages it rendered (it renders no page that is all silence), and hands it over; a thread writes
// the block's marked pages that are not all zeros where they lie in the file, leaving the rest as
// holes (a device is written all through, in order). On tmpfs, which takes one write to a file at
// a time, several threads store the pages through a mapping of the file, a window of it at a
// time; elsewhere one thread writes them and starts their writeback. The run waits only when
// every block is still being written.
class WavWriter::File {
 public:
  static constexpr std::size_t kBlock = 128 * kPage;
  static constexpr std::size_t kPages = kBlock / kPage;
  static constexpr std::int64_t kWindow = 64 * static_cast<std::int64_t>(kBlock);  // 32 MiB

  File(int fd, bool regular) : fd_(fd), regular_(regular) {
    // Threads beside the run's own, up to four: more only wait for each other in the kernel.
    const int writers = std::min(4, static_cast<int>(std::thread::hardware_concurrency()) - 1);
    mapped_ = regular && writers >= 3 && storedBestMapped(fd);
    blocks_.resize(mapped_ ? 3 * static_cast<std::size_t>(writers) : 2);
    for (auto& b : blocks_) {
      b.data.resize(kBlock / 2);
      free_.push_back(&b);
    }
    current_ = take();
    for (int i = 0; i < (mapped_ ? writers : 1); ++i) threads_.emplace_back([this] { run(); });
    if (kStartsWriteback && regular_ && !mapped_) {
      threads_.emplace_back([this] { startWriteback(); });
    }
  }
  ~File() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (auto& t : threads_) t.join();
    unmapAll();
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int fd() const { return fd_; }
  bool regular() const { return regular_; }
  // The errno of the first write that failed, or 0.
  int error() const { return error_.load(std::memory_order_relaxed); }
  // Where the bytes of the block being filled go, and how many it holds.
  std::span<std::int16_t> room() { return std::span(current_->data).subspan(current_->filled / 2); }
  // The bytes of the block being filled so far.
  std::size_t filledBytes() const { return current_->filled; }
  // The block's bytes as bytes, to clear part of a page.
  unsigned char* bytes() { return reinterpret_cast<unsigned char*>(current_->data.data()); }
  // Whether page p of the block being filled is to be written, and marking it so.
  bool marked(std::size_t p) const { return current_->marked[p]; }
  void mark(std::size_t p) { current_->marked[p] = true; }
  void filled(std::size_t bytes) {
    current_->filled += bytes;
    if (current_->filled == kBlock) handOver();
  }
  // Hands over the block being filled (also part filled) to be written, and waits until every
  // block handed over is written: the errno of the first write that failed, or 0. The bytes
  // the file spans then: end().
  int drain() {
    if (current_->filled > 0) handOver();
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return queued_.empty() && busy_ == 0; });
      draining_ = true;  // the writeback of what is left is the flush's
      changed_.wait(lock, [this] { return !syncing_; });
    }
    unmapAll();
    return error();
  }
  std::int64_t end() const { return at_; }
  // The largest offset a write reached.
  std::int64_t reached() const { return reached_; }
  // The size the file was given to be mapped (0 when it was not).
  std::int64_t sized() const { return sized_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  struct Block {
    std::vector<std::int16_t> data;
    std::bitset<kPages> marked;  // the pages the run rendered
    std::size_t filled = 0;      // bytes
    std::int64_t at = 0;         // where its first byte goes in the file
  };
  struct Window {
    unsigned char* base = nullptr;
    std::size_t length = 0;
    std::int64_t done = 0;  // bytes of the blocks in it written (or left as holes)
    bool failed = false;    // not mapped: its pages are written by hand
  };

  Block* take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty(); });
    Block* b = free_.front();
    free_.pop_front();
    b->filled = 0;
    b->marked.reset();
    b->at = at_;
    return b;
  }
  void handOver() {
    at_ += static_cast<std::int64_t>(current_->filled);
    {
      std::lock_guard lock(mutex_);
      queued_.push_back(current_);
    }
    changed_.notify_all();
    current_ = take();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stop_ || !queued_.empty(); });
      if (queued_.empty()) return;
      Block* b = queued_.front();
      queued_.pop_front();
      ++busy_;
      lock.unlock();
      std::int64_t reached = 0;
      if (error() == 0 && !write(*b, reached)) error_.store(errno != 0 ? errno : EIO);
      if (mapped_) written(*b);
      lock.lock();
      --busy_;
      reached_ = std::max(reached_, reached);
      writtenTo_ = std::max(writtenTo_, b->at + static_cast<std::int64_t>(b->filled));
      free_.push_back(b);
      changed_.notify_all();
    }
  }

  // Starts the writeback of what is written, a few megabytes at a time, beside the thread that
  // writes, so that the flush before the file takes its name finds little left to write.
  void startWriteback() {
    constexpr std::int64_t kStep = 8 * static_cast<std::int64_t>(kBlock);
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stop_ || draining_ || writtenTo_ - syncedTo_ >= kStep; });
      if (stop_ || draining_) return;
      const std::int64_t from = syncedTo_, to = writtenTo_;
      syncedTo_ = to;
      syncing_ = true;
      lock.unlock();
      startWritingBack(fd_, from, to - from);
      lock.lock();
      syncing_ = false;
      changed_.notify_all();
    }
  }

  // The window w mapped, the file sized to hold it first; null when it cannot be.
  unsigned char* window(std::int64_t w) {
    std::lock_guard lock(windowsMutex_);
    Window& win = windows_[w];
    if (win.base != nullptr || win.failed) return win.base;
    const std::int64_t end = (w + 1) * kWindow;
    win.failed = true;
    if (end > sized_) {
      if (ftruncate(fd_, static_cast<off_t>(end)) != 0) return nullptr;
      sized_ = end;
    }
    constexpr auto length = static_cast<std::size_t>(kWindow);
    win.base = mapShared(fd_, w * kWindow, length);
    if (win.base == nullptr) return nullptr;
    win.length = length;
    win.failed = false;
    return win.base;
  }
  // Stores n bytes at `at` (a page's start) through the mapping: false when the pages cannot be
  // had there (the file system full, say), for a write to find out why.
  bool storeMapped(const unsigned char* p, std::size_t n, std::int64_t at) {
    while (n > 0) {
      const std::int64_t w = at / kWindow;
      const std::size_t piece =
          std::min<std::size_t>(n, static_cast<std::size_t>((w + 1) * kWindow - at));
      unsigned char* base = window(w);
      if (base == nullptr) return false;
      unsigned char* to = base + (at - w * kWindow);
      if (!makePages(to, piece)) return false;
      std::memcpy(to, p, piece);
      p += piece;
      at += static_cast<std::int64_t>(piece);
      n -= piece;
    }
    return true;
  }
  static void unmap(const Window& win) {
    if (win.base != nullptr) unmapShared(win.base, win.length);
  }
  // A block written: its window let go once all of it is.
  void written(const Block& b) {
    Window done;
    {
      std::lock_guard lock(windowsMutex_);
      auto it = windows_.find(b.at / kWindow);
      if (it == windows_.end()) it = windows_.emplace(b.at / kWindow, Window{}).first;
      it->second.done += static_cast<std::int64_t>(b.filled);
      if (it->second.done < kWindow) return;
      done = it->second;
      windows_.erase(it);
    }
    unmap(done);
  }
  void unmapAll() {
    std::lock_guard lock(windowsMutex_);
    for (const auto& [w, win] : windows_) unmap(win);
    windows_.clear();
  }

  // Writes n bytes at `at`: on tmpfs through the mapping where it can, else by a write.
  bool writeRun(const unsigned char* p, std::size_t n, std::int64_t at) {
    if (mapped_ && storeMapped(p, n, at)) return true;
    return writeAllAt(fd_, p, n, static_cast<off_t>(at));
  }

  // Writes a block's marked pages that are not all zeros; false, errno set, when a write fails.
  // `reached`: the largest offset written.
  bool write(const Block& b, std::int64_t& reached) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(b.data.data());
    if (!regular_) return writeAll(fd_, bytes, b.filled);
    auto sounds = [&](std::size_t at) {
      return b.marked[at / kPage] && !allZero(bytes + at, std::min(kPage, b.filled - at));
    };
    std::size_t from = 0;
    while (from < b.filled) {
      // A run of pages with sound in them, written at once.
      std::size_t to = from;
      while (to < b.filled && sounds(to)) to += std::min(kPage, b.filled - to);
      if (to > from) {
        if (!writeRun(bytes + from, to - from, b.at + static_cast<std::int64_t>(from))) {
          return false;
        }
        reached = std::max(reached, b.at + static_cast<std::int64_t>(to));
      }
      from = std::min(b.filled, to + kPage);  // past the silent page
    }
    return true;
  }

  int fd_;
  bool regular_, mapped_ = false;
  std::vector<Block> blocks_;
  Block* current_ = nullptr;
  std::int64_t at_ = 0;       // where the block being filled goes
  std::int64_t reached_ = 0;  // read by the run only once the threads are idle
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block*> free_, queued_;
  int busy_ = 0;
  bool stop_ = false, draining_ = false, syncing_ = false;
  std::int64_t writtenTo_ = 0, syncedTo_ = 0;  // the bytes written, and sent on to the disk
  std::atomic<int> error_{0};
  std::mutex windowsMutex_;
  std::map<std::int64_t, Window> windows_;
  std::int64_t sized_ = 0;  // under windowsMutex_
  std::vector<std::thread> threads_;
};

std::vector<unsigned char> streamedWavHeader(int sampleRate) {
  std::vector<unsigned char> h;
  h.reserve(44);
  auto tag = [&](std::string_view t) {
    for (char c : t) h.push_back(static_cast<unsigned char>(c));
  };
  const auto rate = static_cast<std::uint32_t>(sampleRate);
  tag("RIFF");
  putLe(h, 0xFFFFFFFFu, 4);  // sizes not known while the samples stream: the largest
  tag("WAVE");
  tag("fmt ");
  putLe(h, 16, 4);
  putLe(h, 1, 2);  // PCM
  putLe(h, 1, 2);  // mono
  putLe(h, rate, 4);
  putLe(h, rate * 2, 4);  // bytes a second
  putLe(h, 2, 2);         // bytes a frame
  putLe(h, 16, 2);        // bits a sample
  tag("data");
  putLe(h, 0xFFFFFFFFu, 4);
  return h;
}

WavWriter::WavWriter(const std::string& path, Cycles longest, int sampleRate,
                     const std::string& name)
    : path_(path),
      name_(shownText(name.empty() ? path : name)),
      rate_(sampleRate),
      renderer_(sampleRate) {
  auto cannot = [this](int e) {
    return std::runtime_error(name_ + ": cannot write the sound: " + std::strerror(e));
  };
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    // A pipe cannot seek back to fill in the sizes: they are left open, as readers of pipes
    // take them.
    chunk_.resize(static_cast<std::size_t>(kChunk));
    pipe_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const auto header = streamedWavHeader(sampleRate);
    if (pipe_ < 0 || !writeAll(pipe_, header.data(), header.size())) {
      const int e = errno;
      if (pipe_ >= 0) ::close(pipe_);
      pipe_ = -1;
      throw cannot(e);
    }
    return;
  }
  large_ = longest == kNever || firstSampleAt(longest, sampleRate) > kMaxWavSamples;
  // Emptied only when it holds something: a file emptied as it is opened is flushed to the disk
  // when it closes on some file systems, the whole sound at once.
  // Opened to read too where it may be, which a file stored through a mapping needs.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw cannot(errno);
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // The header now, so that a file that cannot take even that fails before the run.
  const auto first = header(0);
  if ((regular && st.st_size > 0 && ftruncate(fd, 0) != 0) ||
      !(regular ? writeAllAt(fd, first.data(), first.size(), 0)
                : writeAll(fd, first.data(), first.size()))) {
    const int e = errno;
    ::close(fd);
    throw cannot(e);
  }
  file_ = std::make_unique<File>(fd, regular);
  // The header again at the start of the first block, where the samples follow it.
  std::memcpy(file_->room().data(), first.data(), first.size());
  file_->mark(0);
  file_->filled(first.size());
}

WavWriter::~WavWriter() {
  if (pipe_ >= 0) ::close(pipe_);
  if (file_) close();
}

std::vector<unsigned char> WavWriter::header(std::int64_t samples) const {
  std::vector<unsigned char> h;
  const auto rate = static_cast<std::uint32_t>(rate_);
  const std::int64_t data = 2 * samples;
  if (!large_) {
    h.reserve(kPlainHeader);
    putTag(h, "RIFF");
    putLe(h, static_cast<std::uint32_t>(kPlainHeader - 8 + data), 4);
    putTag(h, "WAVE");
    putFormat(h, rate, false);
    putTag(h, "data");
    putLe(h, static_cast<std::uint32_t>(data), 4);
    return h;
  }
  // RF64 as the sound library writes it: kept when its sizes need 64 bits, else a plain WAV
  // whose spare room (where the 64-bit sizes go) is a JUNK chunk.
  h.reserve(kRf64Header);
  const std::int64_t length = kRf64Header + data;
  const bool shrunk = length < 0xFFFFFFFFLL;
  if (shrunk) {
    putTag(h, "RIFF");
    // (The library counts a file without samples 8 bytes short.)
    putLe(h, static_cast<std::uint32_t>(samples == 0 ? length - 16 : length - 8), 4);
    putTag(h, "WAVE");
    putTag(h, "JUNK");
    putLe(h, 24, 4);
    h.insert(h.end(), 24, 0);
  } else {
    putTag(h, "RF64");
    putLe(h, 0xFFFFFFFFu, 4);
    putTag(h, "WAVE");
    putTag(h, "ds64");
    putLe(h, 28, 4);
    for (std::int64_t v : {length - 8, data, samples}) {
      const auto u = static_cast<std::uint64_t>(v);
      putLe(h, static_cast<std::uint32_t>(u), 4);
      putLe(h, static_cast<std::uint32_t>(u >> 32), 4);
    }
    putLe(h, 0, 4);  // no table
  }
  putFormat(h, rate, true);
  if (shrunk) {
    putTag(h, "fact");
    putLe(h, 4, 4);
    putLe(h, static_cast<std::uint32_t>(samples), 4);
  } else {
    putTag(h, "PAD ");
    putLe(h, 0, 4);
  }
  putTag(h, "data");
  putLe(h, shrunk ? static_cast<std::uint32_t>(data) : 0xFFFFFFFFu, 4);
  return h;
}

std::string WavWriter::close() {
  std::string why;
  int e = file_->drain();
  if (e == 0 && file_->regular()) {
    // The header of what the file holds, and its size where it ends in silence.
    const auto h = header(written_);
    const std::int64_t size = file_->end();
    if (!writeAllAt(file_->fd(), h.data(), h.size(), 0) ||
        ((file_->reached() < size || file_->sized() > size) &&
         ftruncate(file_->fd(), static_cast<off_t>(size)) != 0)) {
      e = errno;
    }
  }
  const int fd = file_->release();
  file_.reset();
  if (::close(fd) != 0 && e == 0 && errno != EINTR) e = errno;
  if (e != 0) why = std::strerror(e);
  return why;
}

void WavWriter::setName(const std::string& name) {
  name_ = shownText(name);
}

void WavWriter::attach(Speaker& speaker, Clock& clock) {
  speaker.addListener([this](const Tone& t) { add(t); });
  clock.addListener([this](Cycles, Cycles now) { reach(now); });
}

void WavWriter::add(const Tone& tone) {
  if (open() && error_.empty()) renderer_.add(tone);
}

void WavWriter::reach(Cycles now) {
  if (now < nextReach_ || !open() || !error_.empty()) return;
  const std::int64_t settled = renderer_.settledBefore(now);
  // A write that fails ends the run there and then, not at its end.
  if (settled - written_ >= kChunk &&
      !writeUpTo(written_ + (settled - written_) / kChunk * kChunk)) {
    throw std::runtime_error(error_);
  }
  // No whole chunk can settle before the time of its last sample; the test above decides exactly.
  const std::int64_t next = written_ + kChunk;
  nextReach_ = next / rate_ * kTimerHz + next % rate_ * kTimerHz / rate_;
}

bool WavWriter::writeUpTo(std::int64_t to) {
  while (written_ < to) {
    if (pipe_ >= 0) {
      auto n = static_cast<std::size_t>(std::min(to - written_, kChunk));
      std::span<std::int16_t> part(chunk_.data(), n);
      renderer_.render(written_, part);
      bytes_.clear();
      for (std::int16_t v : part) putLe(bytes_, static_cast<std::uint16_t>(v), 2);
      if (!writeAll(pipe_, bytes_.data(), bytes_.size())) {
        error_ = name_ + ": cannot write the sound: " + std::strerror(errno);
        return false;
      }
      written_ += static_cast<std::int64_t>(n);
    } else {
      if (const int e = file_->error(); e != 0) {
        error_ = name_ + ": cannot write the sound: " + std::strerror(e);
        return false;
      }
      std::span<std::int16_t> room = file_->room();
      const auto n =
          static_cast<std::size_t>(std::min<std::int64_t>(to - written_, std::ssize(room)));
      if (file_->regular()) {
        renderSounding(room.first(n));
      } else {
        renderInto(written_, room.first(n));
      }
      written_ += static_cast<std::int64_t>(n);
      file_->filled(2 * n);
    }
    renderer_.forgetBefore(written_);
  }
  return true;
}

void WavWriter::renderInto(std::int64_t first, std::span<std::int16_t> part) {
  renderer_.render(first, part);
  if constexpr (std::endian::native == std::endian::big) {
    for (std::int16_t& v : part) {
      const auto u = static_cast<std::uint16_t>(v);
      v = static_cast<std::int16_t>(static_cast<std::uint16_t>(u >> 8 | u << 8));
    }
  }
}

// Only the pages where a tone sounds are rendered and marked to be written: a page that began in
// an earlier part and sounds only now has its silent start cleared, and a page marked earlier is
// rendered on to its end.
void WavWriter::renderSounding(std::span<std::int16_t> part) {
  const std::size_t base = file_->filledBytes(), end = base + 2 * part.size();
  renderer_.soundsIn(written_, written_ + std::ssize(part), sounds_);
  std::size_t from = 0, to = 0;  // pages [from, to) of the block, to render
  auto render = [&] {
    if (from >= to) return;
    const std::size_t first = std::max(from * kPage, base), last = std::min(to * kPage, end);
    if (from * kPage < base && !file_->marked(from)) {
      std::memset(file_->bytes() + from * kPage, 0, base - from * kPage);
    }
    renderInto(written_ + static_cast<std::int64_t>((first - base) / 2),
               part.subspan((first - base) / 2, (last - first) / 2));
    for (std::size_t p = from; p < to && p < File::kPages; ++p) file_->mark(p);
  };
  if (base % kPage != 0 && file_->marked(base / kPage)) {
    from = base / kPage;
    to = from + 1;
  }
  for (const auto& [a, b] : sounds_) {
    const std::size_t p0 = (base + 2 * static_cast<std::size_t>(a - written_)) / kPage;
    const std::size_t p1 = (base + 2 * static_cast<std::size_t>(b - written_) + kPage - 1) / kPage;
    if (from < to && p0 <= to) {
      to = std::max(to, p1);
    } else {
      render();
      from = p0;
      to = p1;
    }
  }
  render();
}

void WavWriter::finish(Cycles end) {
  if (!open()) throw std::runtime_error(name_ + ": already closed");
  // Samples whose time lies before end.
  if (error_.empty()) writeUpTo(end <= 0 ? 0 : firstSampleAt(end, rate_));
  if (pipe_ >= 0) {
    if (::close(pipe_) != 0 && error_.empty()) {
      error_ = name_ + ": cannot write the sound: " + std::strerror(errno);
    }
    pipe_ = -1;
  } else if (std::string why = close(); !why.empty() && error_.empty()) {
    error_ = name_ + ": cannot write the sound: " + why;
  }
  if (!error_.empty()) throw std::runtime_error(error_);
}

void writeWav(const std::string& path, const std::vector<Tone>& schedule, Cycles end,
              int sampleRate) {
  WavWriter wav(path, end, sampleRate);
  for (const auto& tone : schedule) wav.add(tone);
  wav.finish(end);
}

}  // namespace skyward
