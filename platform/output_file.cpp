// Output files made under a temporary name beside their own and renamed into place when complete.
#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace skyward {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40;  // as the system follows links

// The file a name finally stands for: the name itself, or the end of its chain of links.
std::string followLinks(const std::string& path) {
  fs::path at = path;
  // Each pass follows one link. Links that form a circle never reach a plain file, so the count is
  // what ends the loop.
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st {};
    // A name that does not exist ends the chain too, so a new file, or the missing target of a
    // link, can still be created.
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at.string();
    std::error_code ec;
    fs::path next = fs::read_symlink(at, ec);
    if (ec) throw OutputError(path + ": cannot follow the link: " + ec.message());
    // A relative link counts from the directory that holds it: /a/b pointing to c/d gives /a/c/d.
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  throw OutputError(path + ": too many levels of links");
}

// The mask can only be read by setting it, so it is set to 0 and put back at once. A mask of 022
// gives mode 0644.
mode_t newFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

std::string describeErrno(int error) {
  return std::strerror(error);
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  if (path_.empty()) {
    path_.clear();
    throw OutputError("an output file needs a name (an empty one was given)");
  }
  std::string name = path_;
  target_ = followLinks(name);
  struct stat st {};
  if (stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      path_.clear();
      throw OutputError(name + ": is a directory");
    }
    // Renaming a file over one of these would replace the device or pipe itself.
    if (!S_ISREG(st.st_mode)) {  // a device, a pipe, a socket: written where it is
      if (access(target_.c_str(), W_OK) != 0) {
        // Saved first, since building the message may change errno.
        int e = errno;
        path_.clear();
        throw OutputError(name + ": cannot be written: " + describeErrno(e));
      }
      direct_ = true;
      writePath_ = name;
      return;
    }
    if (access(target_.c_str(), W_OK) != 0) {
      int e = errno;
      path_.clear();
      throw OutputError(name + ": cannot be written: " + describeErrno(e));
    }
  }
  fs::path target(target_);
  fs::path dir = target.parent_path();
  // The temporary file sits in the target's own directory because rename cannot cross file
  // systems. For out/a.txt the pattern is out/.a.txt.partial-XXXXXX.
  std::string pattern = (dir / ("." + target.filename().string() + ".partial-XXXXXX")).string();
  // mkstemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = mkstemp(buffer.data());
  if (fd < 0) {
    int e = errno;
    path_.clear();
    throw OutputError(name + ": cannot be written: " + describeErrno(e));
  }
  close(fd);
  writePath_ = buffer.data();
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      target_(std::exchange(other.target_, {})),
      writePath_(std::exchange(other.writePath_, {})),
      direct_(std::exchange(other.direct_, false)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // Removes this object's own unfinished temporary file before its name is overwritten.
    drop();
    path_ = std::exchange(other.path_, {});
    target_ = std::exchange(other.target_, {});
    writePath_ = std::exchange(other.writePath_, {});
    direct_ = std::exchange(other.direct_, false);
  }
  return *this;
}

OutputFile::~OutputFile() {
  drop();
}

void OutputFile::commit() {
  if (!isOpen()) throw OutputError("no output file to finish");
  if (direct_) {
    path_.clear();
    return;
  }
  struct stat st {};
  // mkstemp makes files with mode 0600, so the replaced file's permissions, or the usual ones for
  // a new file, must be set before the rename.
  mode_t mode = stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                    ? static_cast<mode_t>(st.st_mode & 07777)
                    : newFileMode();
  if (chmod(writePath_.c_str(), mode) != 0 || rename(writePath_.c_str(), target_.c_str()) != 0) {
    int e = errno;
    // Copied because drop() clears path_.
    std::string name = path_;
    drop();
    throw OutputError(name + ": cannot be put in place: " + describeErrno(e));
  }
  path_.clear();
  writePath_.clear();
}

void OutputFile::drop() noexcept {
  // A directly written target is never removed.
  if (isOpen() && !direct_ && !writePath_.empty()) unlink(writePath_.c_str());
  path_.clear();
  target_.clear();
  writePath_.clear();
  direct_ = false;
}

}  // namespace skyward
