// Output files on Windows: made under a temporary name beside their own, flushed to the disk and
// moved into place in one step (MoveFileExW), names in UTF-16 throughout.
//
// As on other systems, a name holds the old file or the complete new one. A name that is a
// device (NUL, CON, a pipe) is written directly. Links are not followed: Windows replaces a
// symbolic link itself, as it does the file.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <utility>

#include "io/output_file.h"
#include "io/shown_text.h"
#include "io/windows/wide.h"

namespace skyward {
namespace fs = std::filesystem;

namespace {

// NTFS's limit on a name, in UTF-16 units; names are measured in UTF-8 bytes here, which never
// undercounts.
constexpr std::size_t kNameMax = 255;

// How many numbered names are tried before giving up, and how many temporary names.
constexpr int kMaxNewNames = 10000;
constexpr int kMaxTemporaryNames = 100;

std::string folderOf(const std::string& file) {
  const fs::path folder = fs::path(wideName(file)).parent_path();
  return folder.empty() ? std::string(".") : utf8Name(folder.wstring());
}

std::string filenameOf(const std::string& file) {
  return utf8Name(fs::path(wideName(file)).filename().wstring());
}

std::string joined(const std::string& folder, const std::string& name) {
  return utf8Name((fs::path(wideName(folder)) / wideName(name)).wstring());
}

// The device a name stands for, when it is one: NUL, CON, a named pipe, the console.
bool isDevice(const std::wstring& name) {
  HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  return type != FILE_TYPE_DISK;
}

// Makes the temporary file beside FILE (.NAME.partial-XXXXXX), empty, and leaves it open in fd
// (shared, so that writers may open it by its name too, and it may be removed while open); its
// name, or nothing with the system's error in `error`.
std::string makeTemporary(const std::string& file, int& fd, unsigned long& error) {
  static std::mt19937 pick{std::random_device{}() ^ GetCurrentProcessId()};
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::string pattern = temporaryName(filenameOf(file), kNameMax);
  for (int attempt = 0; attempt < kMaxTemporaryNames; ++attempt) {
    std::string name = pattern;
    for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
      name[i] = kLetters[pick() % (sizeof kLetters - 1)];
    }
    const std::string path = joined(folderOf(file), name);
    HANDLE h = CreateFileW(wideName(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_NOINHERIT);
      if (fd < 0) {
        error = ERROR_TOO_MANY_OPEN_FILES;
        CloseHandle(h);
        DeleteFileW(wideName(path).c_str());
        return {};
      }
      return path;
    }
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

// The finished file's data on the disk before it takes its name, and its descriptor closed (a file
// open cannot be moved onto a name): 0, or the system's error.
unsigned long flushToDisk(int& fd) {
  if (fd < 0) return ERROR_INVALID_HANDLE;
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  unsigned long error = FlushFileBuffers(h) ? 0 : GetLastError();
  _close(std::exchange(fd, -1));
  // A file system that cannot flush (a network share refusing it) keeps the file as it keeps it.
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) error = 0;
  return error;
}

OutputError cannotBeWritten(const std::string& name, unsigned long error) {
  return OutputError(shownText(name) + ": cannot be written: " + systemMessage(error));
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  const std::string& name = path_;
  if (name.empty()) throw OutputError("an output file needs a name (an empty one was given)");
  const std::wstring wide = wideName(name);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw OutputError(shownText(name) + ": is a directory");
  }
  if (isDevice(wide)) {
    direct_ = true;
    target_ = temporary_ = writePath_ = name;
    return;
  }
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    throw cannotBeWritten(name, ERROR_ACCESS_DENIED);
  }
  if (filenameOf(name).size() > kNameMax) throw cannotBeWritten(name, ERROR_FILENAME_EXCED_RANGE);
  target_ = name;
  unsigned long error = 0;
  temporary_ = makeTemporary(target_, fd_, error);
  if (temporary_.empty()) throw cannotBeWritten(name, error);
  writePath_ = temporary_;
}

void OutputFile::commit(
    bool /*syncFolder: a move made with MOVEFILE_WRITE_THROUGH is on the disk*/) {
  if (!isOpen()) throw OutputError("no output file to finish");
  if (direct_) {
    path_.clear();
    return;
  }
  unsigned long error = flushToDisk(fd_);
  // Replaced in one step, and the move itself on the disk before the call returns.
  if (error == 0 && !MoveFileExW(wideName(temporary_).c_str(), wideName(target_).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  if (error != 0) {
    std::string name = path_;
    drop();
    throw OutputError(shownText(name) + ": cannot be put in place: " + systemMessage(error));
  }
  path_.clear();
  temporary_.clear();
  writePath_.clear();
}

void OutputFile::commitAll(std::vector<OutputFile>& files) {
  std::optional<OutputError> first;
  for (OutputFile& f : files) {
    if (first) {
      f.drop();
      continue;
    }
    try {
      f.commit();
    } catch (const OutputError& e) {
      first = e;
    }
  }
  if (first) throw *first;
}

std::vector<OutputFile::LeftBehind> OutputFile::leftBehind() const {
  std::vector<LeftBehind> found;
  if (!isOpen() || direct_) return found;
  std::string prefix = temporaryName(filenameOf(target_), kNameMax);
  prefix.resize(prefix.size() - 6);  // ".NAME.partial-"
  const std::string own = filenameOf(temporary_);
  const std::string folder = folderOf(target_);
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(wideName(folder)), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = utf8Name(it->path().filename().wstring());
    if (name == own || !name.starts_with(prefix) || name.size() != prefix.size() + 6) continue;
    std::error_code sizeError;
    if (!it->is_regular_file(sizeError)) continue;
    const auto bytes = it->file_size(sizeError);
    found.push_back({joined(folderOf(target_), name), sizeError ? 0 : bytes});
  }
  return found;
}

OutputFile OutputFile::newIn(const std::string& folder, const std::string& name) {
  OutputFile file;
  const std::string path = joined(folder, name);
  unsigned long error = 0;
  file.temporary_ = makeTemporary(path, file.fd_, error);
  if (file.temporary_.empty()) throw cannotBeWritten(path, error);
  file.writePath_ = file.temporary_;
  file.path_ = file.target_ = path;
  return file;
}

std::string OutputFile::commitAsNew(const std::function<std::string(int)>& nameFor) {
  if (!isOpen() || direct_) throw OutputError("no output file to finish under a new name");
  auto fail = [&](unsigned long error) {
    std::string name = path_;
    drop();
    return OutputError(shownText(name) + ": cannot be put in place: " + systemMessage(error));
  };
  if (unsigned long e = flushToDisk(fd_); e != 0) throw fail(e);
  for (int n = 0; n < kMaxNewNames; ++n) {
    std::string name = nameFor(n);
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken: the name is taken
    // at once or not at all.
    if (MoveFileExW(wideName(temporary_).c_str(), wideName(name).c_str(), MOVEFILE_WRITE_THROUGH)) {
      path_.clear();
      target_.clear();
      temporary_.clear();
      writePath_.clear();
      return name;
    }
    const unsigned long error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) throw fail(error);
  }
  throw fail(ERROR_FILE_EXISTS);
}

void OutputFile::drop() noexcept {
  if (fd_ >= 0) _close(std::exchange(fd_, -1));
  if (isOpen() && !direct_ && !temporary_.empty()) DeleteFileW(wideName(temporary_).c_str());
  path_.clear();
  target_.clear();
  temporary_.clear();
  writePath_.clear();
  direct_ = false;
}

// Writes through WriteFile, keeping the first failure's reason.
class OutputStream::Buffer : public std::streambuf {
 public:
  explicit Buffer(HANDLE file) : file_(file) { setp(data_, data_ + sizeof data_); }
  ~Buffer() override { closeFile(); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  unsigned long error() const { return error_; }
  void closeFile() {
    if (file_ == INVALID_HANDLE_VALUE) return;
    sync();
    if (!CloseHandle(file_) && error_ == 0) error_ = GetLastError();
    file_ = INVALID_HANDLE_VALUE;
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
      DWORD n = 0;
      if (file_ == INVALID_HANDLE_VALUE) {
        error_ = ERROR_INVALID_HANDLE;
      } else if (!WriteFile(file_, from, static_cast<DWORD>(pptr() - from), &n, nullptr)) {
        error_ = GetLastError();
      }
      from += n;
    }
    setp(data_, data_ + sizeof data_);
    return error_ == 0;
  }

  HANDLE file_;
  unsigned long error_ = 0;
  char data_[8192];
};

OutputStream::OutputStream(const std::string& path, const std::string& name)
    : name_(name), stream_(nullptr) {
  HANDLE file = INVALID_HANDLE_VALUE;
  // The process's own standard output or error, where the shell left it.
  const DWORD standard = path == "/dev/stdout"   ? STD_OUTPUT_HANDLE
                         : path == "/dev/stderr" ? STD_ERROR_HANDLE
                                                 : 0;
  if (standard != 0) {
    HANDLE own = GetStdHandle(standard);
    if (own == nullptr || own == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &file, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      file = INVALID_HANDLE_VALUE;
    }
  } else {
    // Shared for deleting: a run cut short drops its temporary file while this is still open,
    // as a POSIX system unlinks an open file.
    file = CreateFileW(wideName(path).c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) {
    throw OutputError(shownText(name) + ": cannot be written: " + systemMessage(GetLastError()));
  }
  buffer_ = std::make_unique<Buffer>(file);
  stream_.rdbuf(buffer_.get());
}

OutputStream::~OutputStream() = default;

void OutputStream::check(std::string_view what) const {
  if (buffer_->error() != 0) {
    throw OutputError(shownText(name_) + ": cannot write " + std::string(what) + ": " +
                      systemMessage(buffer_->error()));
  }
}

void OutputStream::close(std::string_view what) {
  stream_.flush();
  buffer_->closeFile();
  check(what);
}

}  // namespace skyward
