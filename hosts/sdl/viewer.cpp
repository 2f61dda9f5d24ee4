// The watching window: SDL's window surface, painted whole with every picture.
#include "hosts/sdl/viewer.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "hosts/live/picture.h"
#include "hosts/sdl/quiet_stderr.h"
#include "hosts/sdl/real_display.h"

namespace skyward {

// Opens a window through SDL and repaints all of it with each picture given to show(), which also
// drains the event queue. The constructor either leaves a usable window or throws. Closing the
// window is final: show() destroys it at once and returns false from then on, while the video
// subsystem stays up until the Viewer goes.
struct Viewer::Window {
  SDL_Window* window = nullptr;
  bool open = true;
  int w = 0, h = 0;
  picture::Rect place{};
  picture::Axis ax, ay;
  ~Window() {
    QuietStderr quiet;
    // Null when creation failed or show() has already destroyed the window.
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

Viewer::Viewer(const std::string& title) {
  QuietStderr quiet;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    throw std::runtime_error(std::string("no display to open the window on: ") + SDL_GetError());
  }
  // Made only after the subsystem has started, so its destructor pairs each start with one quit,
  // also when a throw below ends the constructor and ~Viewer never runs.
  window_ = std::make_unique<Window>();
  if (!onRealDisplay()) {
    throw std::runtime_error("no display to open the window on");
  }
  const picture::Size size = picture::screenAt(3, picture::Aspect::kFourThree);
  window_->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     size.w, size.h, SDL_WINDOW_RESIZABLE);
  if (!window_->window) {
    throw std::runtime_error(std::string("cannot open the window: ") + SDL_GetError());
  }
}

// Defined here, where Window is complete, as unique_ptr needs to delete it.
Viewer::~Viewer() = default;

bool Viewer::open() const {
  return window_->open;
}

bool Viewer::show(const Image& image) {
  Window& v = *window_;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT ||
        (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
      v.open = false;
    }
  }
  if (!v.open) {
    if (v.window) {
      SDL_DestroyWindow(v.window);
      v.window = nullptr;
    }
    return false;
  }
  // Fetched anew for each picture, since a resize invalidates the old surface.
  SDL_Surface* surface = SDL_GetWindowSurface(v.window);
  if (!surface || image.width <= 0 || image.height <= 0) return true;
  if (surface->w != v.w || surface->h != v.h) {
    v.w = surface->w;
    v.h = surface->h;
    v.place = picture::place(v.w, v.h, picture::Aspect::kFourThree);
    v.ax = picture::axisFor(image.width, v.place.w);
    v.ay = picture::axisFor(image.height, v.place.h);
  }
  const SDL_PixelFormat* f = surface->format;
  // The part of the picture inside the window (all of it, unless the window is smaller than one
  // screen).
  const int x0 = std::max(v.place.x, 0), y0 = std::max(v.place.y, 0);
  // A place at x = -60, 320 wide, in a window 200 wide gives x0 = 0 and x1 = min(260, 200) = 200.
  const int x1 = std::min(v.place.x + v.place.w, v.w), y1 = std::min(v.place.y + v.place.h, v.h);
  if (f->BytesPerPixel != 4 || x1 <= x0 || y1 <= y0) return true;
  const picture::Rect all{x0, y0, x1 - x0, y1 - y0};
  SDL_LockSurface(surface);
  // Blackens the margins that paint, confined to the visible part, leaves alone.
  SDL_FillRect(surface, nullptr, 0);
  picture::paint(
      image, v.place, v.ax, v.ay, all,
      {static_cast<int>(f->Rshift), static_cast<int>(f->Gshift), static_cast<int>(f->Bshift)},
      static_cast<std::uint32_t*>(surface->pixels), surface->pitch / 4);
  SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(v.window);
  return true;
}

}  // namespace skyward
