// Whether a window manager is there to make the window fill the screen when asked: on a bare X
// server (no manager, a kiosk) nobody answers the request, and the window must do it itself.
#pragma once

struct SDL_Window;

namespace skyward {

// True unless the window is on an X server whose manager does not offer fullscreen windows (or
// that has no manager at all). Other video drivers always have a compositor that does.
bool managerMakesFullscreen(SDL_Window* window);

}  // namespace skyward
