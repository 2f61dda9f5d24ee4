// Whether the video SDL started shows a picture anyone can see. Without a display it falls back
// to drivers that show nothing (offscreen, dummy), and a game nobody can see would seem to hang;
// those drivers count only when asked for by name (SDL_VIDEODRIVER).
#pragma once

#include <SDL.h>

#include <string_view>

namespace skyward {

inline bool onRealDisplay() {
  const char* current = SDL_GetCurrentVideoDriver();
  const std::string_view driver = current ? current : "";
  const bool showsNothing = driver == "offscreen" || driver == "dummy";
  return !showsNothing || SDL_getenv("SDL_VIDEODRIVER") != nullptr;
}

}  // namespace skyward
