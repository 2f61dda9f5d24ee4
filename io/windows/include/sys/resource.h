// The one limit the program asks of the system, as Windows' C library sets it: the files a
// process may hold open by number (2048).
#pragma once

struct rlimit {
  unsigned long long rlim_cur, rlim_max;
};
#define RLIMIT_NOFILE 7
#define RLIM_INFINITY (~0ull)

inline int getrlimit(int, struct rlimit* limit) {
  limit->rlim_cur = limit->rlim_max = 2048;
  return 0;
}
