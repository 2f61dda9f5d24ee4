// What the POSIX-minded sources need of the C library on Windows, read before each of them
// (the Windows build's only forced include). Files are opened as bytes, never as text, and are
// not handed to the programs this one starts: what O_CLOEXEC says on a POSIX system.
#pragma once

// localtime_r and its like, as the C library offers them on request.
#ifndef _POSIX_THREAD_SAFE_FUNCTIONS
#define _POSIX_THREAD_SAFE_FUNCTIONS 200112L
#endif

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif
#ifndef S_ISSOCK
#define S_ISSOCK(m) 0  // no sockets among the names of files here
#endif

#include <stdlib.h>

// setenv as POSIX has it: the value set unless one is there and overwrite is 0.
inline int setenv(const char* name, const char* value, int overwrite) {
  if (overwrite == 0 && getenv(name) != nullptr) return 0;
  return _putenv_s(name, value);
}

// pwrite as POSIX has it: n bytes at offset `at`, the file's position left alone (io/windows/
// posix_compat.cpp).
long long pwrite(int fd, const void* data, size_t n, long long at);
