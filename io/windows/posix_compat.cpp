// The POSIX calls the Windows C library lacks, made of Windows' own.
#include "io/windows/posix_compat.h"

#include <windows.h>

#include <cerrno>

#include "io/windows/wide.h"

long long pwrite(int fd, const void* data, size_t n, long long at) {
  const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // The 64-bit offset goes in as two 32-bit halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(at);
  where.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(at) >> 32);
  DWORD written = 0;
  // WriteFile takes a 32-bit count, so one call writes at most 1 GiB; for a larger n the caller
  // must write the rest.
  const DWORD size = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  if (!WriteFile(file, data, size, &written, &where)) {
    errno = skyward::errnoOf(GetLastError());
    return -1;
  }
  return written;
}
