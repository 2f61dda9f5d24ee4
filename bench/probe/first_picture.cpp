// Preloaded into the window build to time its start: on the first picture shown it prints the
// nanoseconds since SKYWARD_T0_NS (the wall clock when the launcher started the program).
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// SDL comes with the program, or with the window module the program loads on its own.
void* realSdl(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (f == nullptr) f = dlsym(dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD), name);
  return f;
}

void shown() {
  static bool once = false;
  if (once) return;
  once = true;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const char* t0 = std::getenv("SKYWARD_T0_NS");
  long long start = t0 != nullptr ? std::atoll(t0) : 0;
  long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  std::fprintf(stderr, "first picture after %.1f ms\n", static_cast<double>(ns - start) / 1e6);
}

}  // namespace

// The window paints into its own surface; a renderer presents. Either shows a picture.
extern "C" int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int n) {
  using Update = int (*)(SDL_Window*, const SDL_Rect*, int);
  static auto real = reinterpret_cast<Update>(realSdl("SDL_UpdateWindowSurfaceRects"));
  int result = real(window, rects, n);
  shown();
  return result;
}

extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
  using Present = void (*)(SDL_Renderer*);
  static auto real = reinterpret_cast<Present>(realSdl("SDL_RenderPresent"));
  real(renderer);
  shown();
}
