// Preloaded into the window build to time its start: on the first picture shown it prints the
// nanoseconds since SKYWARD_T0_NS (the wall clock when the launcher started the program).
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
  using Present = void (*)(SDL_Renderer*);
  // SDL comes with the program, or with the window module the program loads on its own.
  static auto real = [] {
    void* f = dlsym(RTLD_NEXT, "SDL_RenderPresent");
    if (f == nullptr)
      f = dlsym(dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD), "SDL_RenderPresent");
    return reinterpret_cast<Present>(f);
  }();
  static bool shown = false;
  real(renderer);
  if (shown) return;
  shown = true;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const char* t0 = std::getenv("SKYWARD_T0_NS");
  long long start = t0 != nullptr ? std::atoll(t0) : 0;
  long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  std::fprintf(stderr, "first picture after %.1f ms\n", static_cast<double>(ns - start) / 1e6);
}
