// Output files made under a temporary name beside their own and renamed into place when complete.
#include "io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "io/shown_text.h"

namespace skyward {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40;  // as the system follows links

// The file a name finally stands for: the name itself, or the end of its chain of links; nothing
// when the chain passes through /proc (/dev/stdout and its like: an open file of the process,
// written where it is).
std::optional<std::string> followLinks(const std::string& path) {
  fs::path at = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at.string();
    std::error_code ec;
    fs::path next = fs::read_symlink(at, ec);
    if (ec) throw OutputError(shownText(path) + ": cannot follow the link: " + ec.message());
    at = next.is_absolute() ? next : at.parent_path() / next;
    if (at.string().starts_with("/proc/")) return std::nullopt;
  }
  throw OutputError(shownText(path) + ": too many levels of links");
}

// The mode a new file gets under the process's umask, read once (reading it means setting it).
mode_t newFileMode() {
  static const mode_t mode = [] {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// Makes the temporary file beside FILE: .NAME.partial-XXXXXX in its folder, and leaves it open in
// fd.
std::string makeTemporary(const fs::path& file, std::size_t nameMax, int& fd) {
  std::string pattern =
      (file.parent_path() / temporaryName(file.filename().string(), nameMax)).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return {};
  return buffer.data();
}

// The name writers open the temporary file by: its descriptor's own (/proc/self/fd/N), which
// stands for the file made whatever its name in the folder comes to hold meanwhile; the name
// itself where the system has no such names (a root without /proc).
std::string throughDescriptor(int fd, const std::string& name) {
  // Looked at once, on the first file made: whether this process's descriptors have such names.
  static const bool named = [fd] {
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    struct stat byName {
    }, byDescriptor{};
    return stat(own.c_str(), &byName) == 0 && fstat(fd, &byDescriptor) == 0 &&
           byName.st_ino == byDescriptor.st_ino && byName.st_dev == byDescriptor.st_dev;
  }();
  return named ? "/proc/self/fd/" + std::to_string(fd) : name;
}

// The folder's new entries on the disk. A file system that cannot flush a folder (EINVAL) keeps
// its entries as it keeps them; the file is in place either way.
void syncFolderOf(const std::string& file) {
  fs::path folder = fs::path(file).parent_path();
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

// Renames FROM to TO unless TO is there, in one step. A file system or a system library that
// cannot rename so takes a second link instead, which fails as well when the name is there.
bool renameUnlessTaken(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

// How many numbered names are tried before giving up.
constexpr int kMaxNewNames = 10000;

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  const std::string& name = path_;
  if (name.empty()) throw OutputError("an output file needs a name (an empty one was given)");
  auto cannot = [&](int error) {
    return OutputError(shownText(name) + ": cannot be written: " + std::strerror(error));
  };
  // A name that is no link is looked at once; a link, then its target too.
  struct stat st {};
  const bool named = lstat(name.c_str(), &st) == 0;
  const bool linked = named && S_ISLNK(st.st_mode);
  const bool exists = linked ? stat(name.c_str(), &st) == 0 : named;
  if (exists && S_ISDIR(st.st_mode)) throw OutputError(shownText(name) + ": is a directory");
  const auto target = linked ? followLinks(name) : std::optional<std::string>(name);
  if (!target || (exists && !S_ISREG(st.st_mode))) {
    // A device, a pipe, a socket or an open file of the process: written where it is.
    if (access(name.c_str(), W_OK) != 0) throw cannot(errno);
    direct_ = true;
    target_ = temporary_ = writePath_ = name;
    return;
  }
  target_ = *target;
  if (exists && access(target_.c_str(), W_OK) != 0) throw cannot(errno);
  fs::path file(target_);
  // A name as long as the folder allows still gets a temporary name beside it.
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t nameMax = limit > 0 ? static_cast<std::size_t>(limit) : std::size_t{NAME_MAX};
  // A name the folder cannot hold would fail only when put in place, after the run.
  if (file.filename().string().size() > nameMax) throw cannot(ENAMETOOLONG);
  temporary_ = makeTemporary(file, nameMax, fd_);
  if (fd_ < 0) throw cannot(errno);
  writePath_ = throughDescriptor(fd_, temporary_);
}

void OutputFile::commit(bool syncFolder) {
  if (!isOpen()) throw OutputError("no output file to finish");
  if (direct_) {
    path_.clear();
    return;
  }
  place(readyToCommit(), syncFolder);
}

int OutputFile::readyToCommit() const {
  struct stat st {};
  mode_t mode = stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                    ? static_cast<mode_t>(st.st_mode & 07777)
                    : newFileMode();
  return readyToPlace(mode);
}

void OutputFile::place(int e, bool syncFolder) {
  if (e == 0 && rename(temporary_.c_str(), target_.c_str()) != 0) e = errno;
  if (e != 0) {
    std::string name = path_;
    drop();
    throw OutputError(shownText(name) + ": cannot be put in place: " +
                      (e == ESTALE ? "its temporary file was replaced meanwhile"
                                   : std::string(std::strerror(e))));
  }
  if (syncFolder) syncFolderOf(target_);
  ::close(std::exchange(fd_, -1));
  path_.clear();
  temporary_.clear();
  writePath_.clear();
}

void OutputFile::commitAll(std::vector<OutputFile>& files) {
  auto placed = [](const OutputFile& f) { return f.isOpen() && !f.direct_; };
#ifdef SYNC_FILE_RANGE_WRITE
  // Every file's writing started at once, so that each flush below finds the others' data on
  // their way and the file system commits them together.
  for (const OutputFile& f : files) {
    if (placed(f)) sync_file_range(f.fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
#endif
  // Every file flushed before any is renamed: a rename between two flushes would make the second
  // commit the file system's journal again.
  std::vector<int> ready(files.size(), 0);
  auto flush = [&](std::size_t from, std::size_t step) {
    for (std::size_t i = from; i < files.size(); i += step) {
      if (placed(files[i])) ready[i] = files[i].readyToCommit();
    }
  };
  // Many files are flushed side by side, by up to 8 threads: the disk takes flushes that wait
  // together as one, where one after another each waits for its own.
  std::vector<std::thread> helpers;
  const std::size_t wanted = std::min<std::size_t>(7, files.size() / 32);
  try {
    for (std::size_t t = 1; t <= wanted; ++t) {
      helpers.emplace_back(flush, t, wanted + 1);
    }
  } catch (const std::system_error&) {
    // No more threads: those made take their share, this one the rest.
  }
  const std::size_t step = wanted + 1;
  flush(0, step);
  for (std::size_t t = helpers.size() + 1; t <= wanted; ++t) flush(t, step);
  for (std::thread& t : helpers) t.join();
  std::optional<OutputError> first;
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < files.size(); ++i) {
    OutputFile& f = files[i];
    if (!f.isOpen()) continue;
    try {
      if (!placed(f)) {
        f.commit(false);
        continue;
      }
      const std::string folder = fs::path(f.target_).parent_path().string();
      f.place(ready[i], false);
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
        folders.push_back(folder);
      }
    } catch (const OutputError& e) {
      if (!first) first = e;
    }
  }
  // (The folder of a file named in it.)
  for (const std::string& folder : folders) syncFolderOf((fs::path(folder) / "x").string());
  if (first) throw OutputError(*first);
}

int OutputFile::readyToPlace(mode_t mode) const {
  struct stat made {
  }, named{};
  if (fd_ < 0 || fstat(fd_, &made) != 0) return fd_ < 0 ? EBADF : errno;
  if (lstat(temporary_.c_str(), &named) != 0) return errno;
  if (made.st_dev != named.st_dev || made.st_ino != named.st_ino) return ESTALE;
  if (fchmod(fd_, mode) != 0) return errno;
  // The data are on the disk before the name points at them.
  if (fdatasync(fd_) != 0 && errno != EINVAL) return errno;
  return 0;
}

std::vector<OutputFile::LeftBehind> OutputFile::leftBehind() const {
  std::vector<LeftBehind> found;
  if (!isOpen() || direct_) return found;
  const fs::path file(target_);
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  std::string prefix = temporaryName(file.filename().string(), NAME_MAX);
  prefix.resize(prefix.size() - 6);  // ".NAME.partial-"
  const std::string own = fs::path(temporary_).filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == own || !name.starts_with(prefix) || name.size() != prefix.size() + 6) continue;
    std::error_code sizeError;
    if (!it->is_regular_file(sizeError)) continue;
    const auto bytes = it->file_size(sizeError);
    found.push_back({(file.parent_path() / name).string(), sizeError ? 0 : bytes});
  }
  return found;
}

OutputFile OutputFile::newIn(const std::string& folder, const std::string& name) {
  OutputFile file;
  const fs::path path = fs::path(folder) / name;
  file.temporary_ = makeTemporary(path, NAME_MAX, file.fd_);
  if (file.fd_ < 0) {
    throw OutputError(shownText(path.string()) + ": cannot be written: " + std::strerror(errno));
  }
  file.writePath_ = throughDescriptor(file.fd_, file.temporary_);
  file.path_ = file.target_ = path.string();
  return file;
}

std::string OutputFile::commitAsNew(const std::function<std::string(int)>& nameFor) {
  if (!isOpen() || direct_) throw OutputError("no output file to finish under a new name");
  auto fail = [&](int error) {
    std::string name = path_;
    drop();
    return OutputError(shownText(name) + ": cannot be put in place: " + std::strerror(error));
  };
  if (int e = readyToPlace(newFileMode()); e != 0) throw fail(e);
  for (int n = 0; n < kMaxNewNames; ++n) {
    std::string name = nameFor(n);
    if (renameUnlessTaken(temporary_, name)) {
      syncFolderOf(name);
      ::close(std::exchange(fd_, -1));
      path_.clear();
      target_.clear();
      temporary_.clear();
      writePath_.clear();
      return name;
    }
    if (errno != EEXIST) throw fail(errno);
  }
  throw fail(EEXIST);
}

void OutputFile::drop() noexcept {
  if (isOpen() && !direct_ && !temporary_.empty()) unlink(temporary_.c_str());
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  path_.clear();
  target_.clear();
  temporary_.clear();
  writePath_.clear();
  direct_ = false;
}

// Writes through write(2), keeping the first failure's errno.
class OutputStream::Buffer : public std::streambuf {
 public:
  explicit Buffer(int fd) : fd_(fd) { setp(data_, data_ + sizeof data_); }
  ~Buffer() override { closeFile(); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  int error() const { return error_; }
  void closeFile() {
    if (fd_ < 0) return;
    Buffer::sync();  // this class's own, from its destructor as well
    if (::close(fd_) != 0 && error_ == 0 && errno != EINTR) error_ = errno;
    fd_ = -1;
  }

 protected:
  int overflow(int c) override {
    if (!writeOut()) return traits_type::eof();
    if (c != traits_type::eof()) {
      *pptr() = static_cast<char>(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return writeOut() ? 0 : -1; }

 private:
  bool writeOut() {
    const char* from = pbase();
    while (error_ == 0 && from < pptr()) {
      ssize_t n = fd_ < 0 ? -1 : ::write(fd_, from, static_cast<std::size_t>(pptr() - from));
      if (n < 0) {
        error_ = fd_ < 0 ? EBADF : errno;
        break;
      }
      from += n;
    }
    setp(data_, data_ + sizeof data_);
    return error_ == 0;
  }

  int fd_;
  int error_ = 0;
  char data_[8192];
};

namespace {

// The descriptor a name stands for when it is one of the process's own open files (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N); nothing for any other name.
std::optional<int> ownDescriptor(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.starts_with(prefix) || path.size() == prefix.size() ||
        path.size() > prefix.size() + 6) {
      continue;
    }
    const std::string number = path.substr(prefix.size());
    if (number.find_first_not_of("0123456789") != std::string::npos) continue;
    return std::stoi(number);
  }
  return std::nullopt;
}

}  // namespace

OutputStream::OutputStream(const std::string& path, const std::string& name)
    : name_(name), stream_(nullptr) {
  // One of the process's own files is written through the descriptor it has, where the shell
  // left it (appending after `>>`, after what came before): opening its name again would empty
  // the file or write over its start.
  const auto own = ownDescriptor(path);
  int fd = own ? fcntl(*own, F_DUPFD_CLOEXEC, 0)
               : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw OutputError(shownText(name) + ": cannot be written: " + std::strerror(errno));
  buffer_ = std::make_unique<Buffer>(fd);
  stream_.rdbuf(buffer_.get());
}

OutputStream::~OutputStream() = default;

void OutputStream::check(std::string_view what) const {
  if (buffer_->error() != 0) {
    throw OutputError(shownText(name_) + ": cannot write " + std::string(what) + ": " +
                      std::strerror(buffer_->error()));
  }
}

void OutputStream::close(std::string_view what) {
  stream_.flush();
  buffer_->closeFile();
  check(what);
}

}  // namespace skyward
