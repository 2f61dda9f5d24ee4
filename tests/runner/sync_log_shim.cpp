// Loaded before the C library into a run of the program, logs every flush to the disk and every
// rename or link, with the files' names, in order: "fdatasync PATH", "rename FROM TO". The log is
// the file named by SKYWARD_SYNC_LOG.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void logLine(const std::string& line) {
  static const int fd = [] {
    const char* path = std::getenv("SKYWARD_SYNC_LOG");
    return path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }();
  if (fd < 0) return;
  const std::string whole = line + "\n";
  (void)!::write(fd, whole.data(), whole.size());
}

std::string pathOf(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  logLine("fsync " + pathOf(fd));
  return real(fd);
}

int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  logLine("fdatasync " + pathOf(fd));
  return real(fd);
}

int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  const int r = real(from, to);
  if (r == 0) logLine(std::string("rename ") + from + " " + to);
  return r;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  static const auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  const int r = real(fromDir, from, toDir, to, flags);
  if (r == 0) logLine(std::string("rename ") + from + " " + to);
  return r;
}

int link(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("link");
  const int r = real(from, to);
  if (r == 0) logLine(std::string("rename ") + from + " " + to);
  return r;
}
}
