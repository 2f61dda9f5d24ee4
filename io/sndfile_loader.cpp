// The few libsndfile calls the WAV writer makes, answered by the library loaded at the first of
// them: a run that writes no WAV never maps libsndfile and the codec libraries it brings.
//
// These definitions stand in for the library's own, under its names, hidden inside the program
// (so the library, once loaded, still calls its own functions). When the library cannot be
// loaded, sf_open fails and sf_strerror says why.
#include <stdint.h>  // what the header includes, declared as usual first
#include <stdio.h>
#include <sys/types.h>
#pragma GCC visibility push(hidden)
#include <sndfile.h>
#pragma GCC visibility pop

#include <dlfcn.h>

#include <string>

namespace {

constexpr const char* kLibrary = "libsndfile.so.1";

struct Library {
  decltype(&sf_open) open = nullptr;
  decltype(&sf_close) close = nullptr;
  decltype(&sf_command) command = nullptr;
  decltype(&sf_write_short) writeShort = nullptr;
  decltype(&sf_strerror) strerror = nullptr;
  std::string why;  // why it could not be loaded
};

template <typename F>
bool find(void* handle, const char* name, F& f, std::string& why) {
  f = reinterpret_cast<F>(dlsym(handle, name));
  if (f == nullptr && why.empty()) why = std::string(kLibrary) + " has no " + name;
  return f != nullptr;
}

const Library& library() {
  static const Library lib = [] {
    Library l;
    void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* error = dlerror();
      l.why = std::string(error != nullptr ? error : kLibrary) + " (the libsndfile1 package)";
      return l;
    }
    bool all = find(handle, "sf_open", l.open, l.why) && find(handle, "sf_close", l.close, l.why) &&
               find(handle, "sf_command", l.command, l.why) &&
               find(handle, "sf_write_short", l.writeShort, l.why) &&
               find(handle, "sf_strerror", l.strerror, l.why);
    if (!all) l.open = nullptr;
    return l;
  }();
  return lib;
}

}  // namespace

extern "C" {

SNDFILE* sf_open(const char* path, int mode, SF_INFO* info) {
  const Library& l = library();
  return l.open != nullptr ? l.open(path, mode, info) : nullptr;
}

// Only a file sf_open gave reaches these, so the library is there.
int sf_close(SNDFILE* file) {
  return library().close(file);
}

int sf_command(SNDFILE* file, int command, void* data, int size) {
  return library().command(file, command, data, size);
}

sf_count_t sf_write_short(SNDFILE* file, const short* samples, sf_count_t n) {
  return library().writeShort(file, samples, n);
}

const char* sf_strerror(SNDFILE* file) {
  const Library& l = library();
  return l.open != nullptr ? l.strerror(file) : l.why.c_str();
}

}  // extern "C"
