// Asks the X server whether a window manager that makes windows fullscreen is running.
#include "hosts/sdl/window_manager.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <vector>

#if defined(SKYWARD_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#define SKYWARD_ASK_X11 1
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace skyward {

#ifdef SKYWARD_ASK_X11
namespace {

// A property of a window may name a window gone since (a manager that died): the server's error
// is taken here, not by the library's handler, which would end the program.
bool g_failed = false;
int noteError(Display*, XErrorEvent*) {
  g_failed = true;
  return 0;
}

// The atoms of a property, empty when it is not there.
std::vector<Atom> atoms(Display* d, Window w, Atom property, Atom type, long most) {
  Atom got = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Atom> out;
  if (XGetWindowProperty(d, w, property, 0, most, False, type, &got, &format, &n, &after, &data) ==
          Success &&
      got == type && format == 32 && data) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    out.assign(values, values + n);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace
#endif

bool managerMakesFullscreen(SDL_Window* window) {
#ifdef SKYWARD_ASK_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* d = info.info.x11.display;
  const Window root = DefaultRootWindow(d);
  // A manager names a window of its own on the root, which names itself again; and it lists the
  // fullscreen state among what it supports.
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  const Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
  const Atom fullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  XSync(d, False);
  g_failed = false;
  auto previous = XSetErrorHandler(noteError);
  bool ok = false;
  auto own = atoms(d, root, check, XA_WINDOW, 1);
  if (own.size() == 1) {
    auto again = atoms(d, static_cast<Window>(own[0]), check, XA_WINDOW, 1);
    XSync(d, False);
    if (!g_failed && again == own) {
      for (Atom a : atoms(d, root, supported, XA_ATOM, 4096)) ok = ok || a == fullscreen;
    }
  }
  XSync(d, False);
  XSetErrorHandler(previous);
  return ok;
#else
  (void)window;
  return true;
#endif
}

}  // namespace skyward
