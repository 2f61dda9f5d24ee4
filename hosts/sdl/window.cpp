// The window's adaptor to the live host: SDL's events handed in as machine keys and the host's
// keys, the host's pictures painted sharp into a resizable 4:3 window, its samples taken by the
// sound device's callback, and F12's pictures written into the pictures folder.
#include "hosts/sdl/window.h"

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "hosts/live/audio_link.h"
#include "hosts/live/key_map.h"
#include "hosts/live/live_host.h"
#include "hosts/live/pacing.h"
#include "hosts/live/pad.h"
#include "hosts/live/picture.h"
#include "hosts/live/recorder.h"
#include "hosts/live/screenshot_name.h"
#include "hosts/sdl/quiet_stderr.h"
#include "hosts/sdl/real_display.h"
#include "hosts/sdl/window_manager.h"
#include "io/output_file.h"
#include "io/png_file.h"
#include "io/shown_text.h"
#include "io/user_dirs.h"
#include "platform/error.h"

namespace skyward {
namespace {

// The key map speaks of physical keys by their USB usage numbers, as the library does.
static_assert(SDL_SCANCODE_C == keymap::usage::kC);
static_assert(SDL_SCANCODE_RETURN == keymap::usage::kReturn);
static_assert(SDL_SCANCODE_ESCAPE == keymap::usage::kEscape);
static_assert(SDL_SCANCODE_BACKSPACE == keymap::usage::kBackspace);
static_assert(SDL_SCANCODE_TAB == keymap::usage::kTab);
static_assert(SDL_SCANCODE_F1 == keymap::usage::kF1 && SDL_SCANCODE_F10 == keymap::usage::kF10);
static_assert(SDL_SCANCODE_F11 == keymap::usage::kF11 && SDL_SCANCODE_F12 == keymap::usage::kF12);
static_assert(SDL_SCANCODE_PAUSE == keymap::usage::kPause);
static_assert(SDL_SCANCODE_M == keymap::usage::kM);
static_assert(SDL_SCANCODE_PAGEUP == keymap::usage::kPageUp &&
              SDL_SCANCODE_PAGEDOWN == keymap::usage::kPageDown);
static_assert(SDL_SCANCODE_RIGHT == keymap::usage::kRight &&
              SDL_SCANCODE_LEFT == keymap::usage::kLeft);
static_assert(SDL_SCANCODE_DOWN == keymap::usage::kDown && SDL_SCANCODE_UP == keymap::usage::kUp);
static_assert(SDL_SCANCODE_KP_ENTER == keymap::usage::kKpEnter);
static_assert(SDL_SCANCODE_KP_2 == keymap::usage::kKp2 && SDL_SCANCODE_KP_4 == keymap::usage::kKp4);
static_assert(SDL_SCANCODE_KP_6 == keymap::usage::kKp6 && SDL_SCANCODE_KP_8 == keymap::usage::kKp8);
static_assert(SDL_CONTROLLER_BUTTON_A == keymap::pad::kSouth &&
              SDL_CONTROLLER_BUTTON_START == keymap::pad::kStart);
static_assert(SDL_CONTROLLER_BUTTON_DPAD_UP == keymap::pad::kDpadUp &&
              SDL_CONTROLLER_BUTTON_DPAD_DOWN == keymap::pad::kDpadDown &&
              SDL_CONTROLLER_BUTTON_DPAD_LEFT == keymap::pad::kDpadLeft &&
              SDL_CONTROLLER_BUTTON_DPAD_RIGHT == keymap::pad::kDpadRight);

using pacing::kNsPerMs;

std::int64_t realNs() {
  static const std::uint64_t frequency = SDL_GetPerformanceFrequency();
  std::uint64_t counter = SDL_GetPerformanceCounter();
  return static_cast<std::int64_t>(counter / frequency) * pacing::kNsPerSecond +
         static_cast<std::int64_t>(counter % frequency) * pacing::kNsPerSecond /
             static_cast<std::int64_t>(frequency);
}

void audioCallback(void* user, Uint8* stream, int len) {
  std::span<std::int16_t> out(reinterpret_cast<std::int16_t*>(stream),
                              static_cast<std::size_t>(len) / sizeof(std::int16_t));
  static_cast<AudioLink*>(user)->fill(out, realNs());
}

struct SdlDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
  void operator()(SDL_GameController* c) const { SDL_GameControllerClose(c); }
};

// SDL itself: started once, quit when the run is over.
struct SdlSession {
  bool ok = false;
  std::string why;  // the library's reason when it could not start
  SdlSession() {
    QuietStderr quiet;
    // The picture is painted into the window's own memory, shared with the X server; the
    // library's default would route it through a 3D renderer, which in software costs more than
    // the painting.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ok = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (!ok) why = SDL_GetError();
  }
  ~SdlSession() {
    QuietStderr quiet;
    SDL_Quit();
  }
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;
};

class AudioDevice {
 public:
  AudioDevice() = default;
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;
  ~AudioDevice() {
    if (id_ != 0) SDL_CloseAudioDevice(id_);
  }
  // One line when there is no device; the run goes on silently.
  void open(AudioLink& link) {
    std::string why;
    {
      QuietStderr quiet;
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{};
        want.freq = link.rate();
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        // A sound server is asked by the library to hold no more than the one buffer, of which a
        // quarter is in the sink when the next is called for: on a busy machine the library's
        // thread, at a user's priority, came later than that now and then, which a listener hears
        // as a click of silence inside a tone and a later sound from then on. The server is asked
        // to hold 40 ms instead (unless the user has said how much), and the buffers are of 11 ms,
        // so that about 30 ms are in hand at each call; the calls that a late one misses come at
        // once, and the game goes on past a late call (AudioLink::kReachNs). A device without a
        // server (ALSA) has two buffers of 21 ms; the game's lead grows with the buffer.
        const char* driver = SDL_GetCurrentAudioDriver();
        const bool server = driver != nullptr && std::string_view(driver) == "pulseaudio";
        if (server) setenv("PULSE_LATENCY_MSEC", "40", 0);
        want.samples = server ? 512 : 1024;
        want.callback = audioCallback;
        want.userdata = &link;
        SDL_AudioSpec have{};
        id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      }
      if (id_ == 0) why = SDL_GetError();
    }
    if (id_ == 0) std::cerr << "skyward: no sound device (" << why << "); playing silent\n";
  }
  void play() {
    if (id_ != 0) SDL_PauseAudioDevice(id_, 0);
  }
  bool open() const { return id_ != 0; }

 private:
  SDL_AudioDeviceID id_ = 0;
};

// The window filling its display and back (F11, Alt+Enter, --fullscreen). Where a window manager
// makes windows fullscreen, it is asked to; on a bare X server nobody would answer, while the
// library took the window for the display's size and painted a picture of that size into the
// unchanged window, cropped. There the window does it itself: no border, the display's size at
// its corner, and back to its place and size before.
class Fullscreen {
 public:
  explicit Fullscreen(SDL_Window* window)
      : window_(window), managed_(managerMakesFullscreen(window)) {}

  bool on() const {
    return managed_ ? (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0 : own_;
  }
  void set(bool full) {
    if (full == on()) return;
    if (managed_) {
      SDL_SetWindowFullscreen(window_, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
      return;
    }
    if (full) {
      SDL_Rect display{};
      if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &display) != 0) {
        return;  // the window stays as it is
      }
      SDL_GetWindowPosition(window_, &before_.x, &before_.y);
      SDL_GetWindowSize(window_, &before_.w, &before_.h);
      SDL_SetWindowBordered(window_, SDL_FALSE);
      SDL_SetWindowPosition(window_, display.x, display.y);
      SDL_SetWindowSize(window_, display.w, display.h);
      SDL_RaiseWindow(window_);
    } else {
      SDL_SetWindowSize(window_, before_.w, before_.h);
      SDL_SetWindowPosition(window_, before_.x, before_.y);
      SDL_SetWindowBordered(window_, SDL_TRUE);
    }
    own_ = full;
  }

  // Nobody keeps the window on a bare X server's screen either: after a change of size, a window
  // that reaches past the screen's edge is cut to what the screen shows of it (never below its
  // smallest size), so that the picture is placed in the middle of what can be seen.
  void keepOnScreen() {
    if (managed_ || own_) return;
    SDL_Rect display{}, at{}, cut{};
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &display) != 0) {
      return;
    }
    SDL_GetWindowPosition(window_, &at.x, &at.y);
    SDL_GetWindowSize(window_, &at.w, &at.h);
    if (!SDL_IntersectRect(&at, &display, &cut)) return;  // off the screen: nothing to go by
    int minW = 0, minH = 0;
    SDL_GetWindowMinimumSize(window_, &minW, &minH);
    cut.w = std::min(at.w, std::max(cut.w, minW));
    cut.h = std::min(at.h, std::max(cut.h, minH));
    if (cut.w == at.w && cut.h == at.h) return;
    SDL_SetWindowSize(window_, cut.w, cut.h);
    if (cut.x != at.x || cut.y != at.y) SDL_SetWindowPosition(window_, cut.x, cut.y);
  }

 private:
  SDL_Window* window_;
  bool managed_;
  bool own_ = false;
  SDL_Rect before_{};
};

// The window as the live host sees it: its events as machine keys and window doings, and the
// screen drawn into it at the picture's shape.
class SdlWindow : public LiveWindow {
 public:
  SdlWindow(SDL_Window* window, Fullscreen& fullscreen, picture::Aspect aspect,
            std::string picturesDir, picture::Size opened,
            std::function<void(const WindowChange&)> changed)
      : window_(window),
        fullscreen_(fullscreen),
        aspect_(aspect),
        picturesDir_(std::move(picturesDir)),
        windowed_(opened),
        changed_(std::move(changed)) {}

  // The window's size when it last did not fill the display.
  picture::Size windowed() const { return windowed_; }

  // The first report is the sound as the run starts; each later one is the player's doing.
  void soundChanged(int volume, bool muted) override {
    if (sound_ && changed_) {
      WindowChange change;
      if (volume != sound_->first) change.volume = volume;
      if (muted != sound_->second) change.muted = muted;
      if (change.volume || change.muted) changed_(change);
    }
    sound_ = {volume, muted};
  }

  std::int64_t nowNs() override { return realNs(); }

  void waitEvent(std::int64_t timeoutNs) override {
    if (!pending_.empty()) return;
    if (auto next = pad_.nextNs()) timeoutNs = std::min(timeoutNs, *next - realNs());
    if (timeoutNs <= 0) return;
    SDL_WaitEventTimeout(nullptr, static_cast<int>((timeoutNs + kNsPerMs - 1) / kNsPerMs));
  }

  std::optional<LiveEvent> poll() override {
    SDL_Event e;
    while (pending_.empty() && SDL_PollEvent(&e)) take(e);
    if (!pending_.empty()) {
      LiveEvent next = pending_.front();
      pending_.pop_front();
      return next;
    }
    if (auto k = pad_.repeat(realNs())) return LiveEvent{LiveEvent::Kind::kKey, *k};
    return std::nullopt;
  }

  // Paints into the window's own surface only what changed since the last picture, scaled
  // sharp at the picture's shape; all of it after a change of size or an exposure.
  void show(Image image) override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || image.width <= 0 || image.height <= 0) return;
    const bool whole = full_ || surface->w != surfaceW_ || surface->h != surfaceH_ ||
                       image.width != shown_.width || image.height != shown_.height;
    if (whole) {
      surfaceW_ = surface->w;
      surfaceH_ = surface->h;
      place_ = picture::place(surfaceW_, surfaceH_, aspect_);
      ax_ = picture::axisFor(image.width, place_.w);
      ay_ = picture::axisFor(image.height, place_.h);
      scratch_.reset(
          SDL_CreateRGBSurfaceWithFormat(0, surfaceW_, surfaceH_, 32, SDL_PIXELFORMAT_RGB888));
      if (!scratch_) return;
      SDL_SetSurfaceBlendMode(scratch_.get(), SDL_BLENDMODE_NONE);
      SDL_FillRect(scratch_.get(), nullptr, 0);
    }
    std::vector<picture::Rect> regions;
    if (whole) {
      regions.push_back(place_);
    } else {
      for (const auto& c : picture::changes(shown_, image)) {
        regions.push_back(picture::reach(ax_, ay_, place_, c));
      }
    }
    std::vector<SDL_Rect> rects;
    const picture::Rect bounds{0, 0, surfaceW_, surfaceH_};
    for (const auto& r : regions) {
      picture::Rect clipped = clip(r, bounds);
      if (clipped.w <= 0 || clipped.h <= 0) continue;
      picture::paint(image, place_, ax_, ay_, clipped, {16, 8, 0},
                     static_cast<std::uint32_t*>(scratch_->pixels), scratch_->pitch / 4);
      rects.push_back({clipped.x, clipped.y, clipped.w, clipped.h});
    }
    if (whole) rects.assign(1, SDL_Rect{0, 0, surfaceW_, surfaceH_});
    for (auto& r : rects) {
      SDL_Rect dst = r;
      SDL_BlitSurface(scratch_.get(), &r, surface, &dst);
    }
    if (!rects.empty()) {
      SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
    }

    shown_ = std::move(image);
    full_ = false;
  }

  void setTitle(const std::string& title) override { SDL_SetWindowTitle(window_, title.c_str()); }

  // Into the pictures folder, named by the local time (with a number when that name is taken).
  std::string saveScreenshot(const IndexedImage& image) override {
    // Written whole under a temporary name, then given the first free name, taken at once or not
    // at all; a full disk or a second program saving at the same moment costs no file and leaves
    // no empty one.
    const std::string stem = screenshotStemNow();
    OutputFile file = OutputFile::newIn(picturesDir_, screenshotName(stem));
    writePng(file.writePath(), image, file.path());
    return "screenshot " + shownText(file.commitAsNew([&](int n) {
             return (std::filesystem::path(picturesDir_) / screenshotName(stem, n)).string();
           }));
  }

 private:
  void push(LiveEvent::Kind kind, Key key = {}) { pending_.push_back({kind, key}); }

  void take(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        push(LiveEvent::Kind::kClose);
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          push(LiveEvent::Kind::kFocusLost);
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
          push(LiveEvent::Kind::kFocusGained);
        } else {
          // The picture is placed anew at the window's real size, as the next picture finds it.
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            fullscreen_.keepOnScreen();
            if (!fullscreen_.on()) windowed_ = {e.window.data1, e.window.data2};
          }
          full_ = true;
          push(LiveEvent::Kind::kRedraw);
        }
        break;
      case SDL_KEYDOWN:
        keyDown(e.key);
        break;
      case SDL_TEXTINPUT: {
        // Ctrl with a letter is no character here (Ctrl+C is the break); AltGr, reported as
        // Ctrl and Alt by some hosts, still types.
        SDL_Keymod mod = SDL_GetModState();
        if ((mod & KMOD_CTRL) && !(mod & KMOD_ALT)) break;
        for (const char* c = e.text.text; *c != '\0'; ++c) {
          if (auto k = keymap::keyFromChar(static_cast<unsigned char>(*c))) {
            push(LiveEvent::Kind::kKey, *k);
          }
        }
        break;
      }
      case SDL_CONTROLLERDEVICEADDED:
        if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) {
          controllers_[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c))].reset(c);
        }
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        controllers_.erase(e.cdevice.which);
        pad_.release();
        break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        if (auto k = pad_.button(e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN, realNs())) {
          push(LiveEvent::Kind::kKey, *k);
        }
        break;
      case SDL_CONTROLLERAXISMOTION:
        stick(e.caxis);
        break;
      default:
        break;
    }
  }

  void keyDown(const SDL_KeyboardEvent& key) {
    const auto mod = key.keysym.mod;
    const auto code = key.keysym.scancode;
    keymap::Mods mods{(mod & KMOD_CTRL) != 0, (mod & KMOD_NUM) != 0, (mod & KMOD_ALT) != 0};
    const auto own = keymap::hostKeyFromPress(code, key.keysym.sym, mods);
    if (doHostKey(
            own, key.repeat != 0, [this](LiveEvent::Kind kind) { push(kind); },
            [this] { toggleFullscreen(); })) {
      return;
    }
    if (auto k = keymap::keyFromPress(code, key.keysym.sym, mods)) push(LiveEvent::Kind::kKey, *k);
  }

  // The left stick: a new direction types its arrow and holds it; back to the middle lets go.
  void stick(const SDL_ControllerAxisEvent& axis) {
    SDL_GameController* c = SDL_GameControllerFromInstanceID(axis.which);
    if (!c) return;
    int x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    int y = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
    if (auto k = pad_.stick(x, y, realNs())) push(LiveEvent::Kind::kKey, *k);
  }

  void toggleFullscreen() {
    const bool was = fullscreen_.on();
    fullscreen_.set(!was);
    if (fullscreen_.on() != was && changed_) {
      WindowChange change;
      change.fullscreen = !was;
      changed_(change);
    }
    full_ = true;
    push(LiveEvent::Kind::kRedraw);
  }

  static picture::Rect clip(const picture::Rect& r, const picture::Rect& bounds) {
    int x0 = std::max(r.x, bounds.x), y0 = std::max(r.y, bounds.y);
    int x1 = std::min(r.x + r.w, bounds.x + bounds.w),
        y1 = std::min(r.y + r.h, bounds.y + bounds.h);
    return {x0, y0, x1 - x0, y1 - y0};
  }

  SDL_Window* window_;
  Fullscreen& fullscreen_;
  picture::Aspect aspect_;
  std::string picturesDir_;
  std::deque<LiveEvent> pending_;
  PadKeys pad_;
  std::map<SDL_JoystickID, std::unique_ptr<SDL_GameController, SdlDeleter>> controllers_;
  // The picture as last shown, and the scaled window-sized copy it was painted into.
  Image shown_;
  std::unique_ptr<SDL_Surface, SdlDeleter> scratch_;
  int surfaceW_ = 0, surfaceH_ = 0;
  picture::Rect place_;
  picture::Axis ax_, ay_;
  bool full_ = true;
  picture::Size windowed_;
  std::function<void(const WindowChange&)> changed_;
  std::optional<std::pair<int, bool>> sound_;  // the volume and mute last reported
};

// The window's first size: a remembered one while it shows a whole screen and fits the desktop,
// unless a scale is given; else the scale's.
picture::Start openingSize(const WindowOptions& options, std::optional<picture::Size> desktop) {
  const picture::Size one = picture::screenAt(1, options.aspect);
  const auto& kept = options.size;
  if (!options.scaleGiven && kept && kept->w >= one.w && kept->h >= one.h &&
      (!desktop || (kept->w <= desktop->w && kept->h <= desktop->h))) {
    return {*kept, 0, false};
  }
  return picture::startSize(options.scaleGiven ? std::optional<int>(options.scale) : std::nullopt,
                            options.aspect, desktop);
}

// Tells the window's size at the end of the run when the player changed it: the size as it is
// now, also when the run was ended before its last events were taken; else the last one it had
// outside full screen.
void tellSize(const WindowOptions& options, SDL_Window* window, Fullscreen& fullscreen,
              picture::Size windowed, picture::Size opened) {
  if (!options.changed) return;
  if (!fullscreen.on()) {
    SDL_PumpEvents();
    SDL_GetWindowSize(window, &windowed.w, &windowed.h);
  }
  if (windowed == opened) return;
  WindowChange change;
  change.size = windowed;
  options.changed(change);
}

// The keys typed, written as an input script when the options name a file.
class Recording {
 public:
  // False, after the message, when the file cannot be made.
  bool open(const WindowOptions& options, TimeOfDay start) {
    if (options.record.empty()) return true;
    // Written by the system's own calls, so that a failed write is told with its reason.
    const std::string name = options.recordName.empty() ? options.record : options.recordName;
    try {
      file_.emplace(options.record, name);
    } catch (const OutputError& e) {
      std::cerr << "skyward: " << e.what() << '\n';
      return false;
    }
    recorder_.emplace(file_->stream());
    recorder_->header(start, options.speed);
    return true;
  }

  KeyRecorder* keys() { return recorder_ ? &*recorder_ : nullptr; }

  // False, once the failure is told, when the file could not be written whole.
  bool close(const WindowOptions& options) {
    if (!recorder_) return true;
    try {
      file_->close("the recording");
    } catch (const OutputError& e) {
      if (options.recordFailed) {
        options.recordFailed(e.what());
      } else {
        std::cerr << "skyward: " << e.what() << '\n';
      }
      return false;
    }
    return true;
  }

 private:
  std::optional<OutputStream> file_;
  std::optional<KeyRecorder> recorder_;
};

// The window of the size the options, the remembered size and the desktop allow (told in
// `opened`), hidden when it is to fill the display; null, after the message, when none can be
// made.
std::unique_ptr<SDL_Window, SdlDeleter> createWindow(const WindowOptions& options,
                                                     picture::Size& opened) {
  std::optional<picture::Size> desktop;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) desktop = picture::Size{usable.w, usable.h};
  picture::Start size = openingSize(options, desktop);
  opened = size.size;
  if (size.shrunk) {
    std::cerr << "skyward: --scale " << options.scale << " does not fit the desktop (" << desktop->w
              << "x" << desktop->h << "); using --scale " << size.scale << '\n';
  }
  // Asked to fill the display, the window is first made hidden: whether a window manager will do
  // it is known only once there is a window.
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_HIDDEN;
  std::unique_ptr<SDL_Window, SdlDeleter> window;
  {
    QuietStderr quiet;
    window.reset(SDL_CreateWindow("Skyward", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  size.size.w, size.size.h, flags));
  }
  if (!window) std::cerr << "skyward: cannot open the window: " << SDL_GetError() << '\n';
  return window;
}

// What the shown window takes besides: a least size, typed text, game controllers.
void prepareWindow(SDL_Window* window, picture::Aspect aspect) {
  // Never smaller than one screen, so the picture is never cropped.
  picture::Size one = picture::screenAt(1, aspect);
  SDL_SetWindowMinimumSize(window, one.w, one.h);
  SDL_StartTextInput();
  QuietStderr quiet;
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);  // without it, the keyboard alone
}

// The program's run in the window, with the sound and the recording; its exit code.
int play(SDL_Window* window, Fullscreen& fullscreen, picture::Size opened,
         const WindowOptions& options, const Font& font,
         const std::function<int(Platform&)>& program, TimeOfDay start, KeyRecorder* recorder) {
  // The link outlives the device that calls back into it.
  auto audio = std::make_unique<AudioLink>();
  AudioDevice device;
  if (options.sound) device.open(*audio);

  int code = 0;
  SdlWindow live(window, fullscreen, options.aspect, picturesFolder(), opened, options.changed);
  LiveOptions liveOptions;
  liveOptions.pauseOnBlur = options.pauseOnBlur;
  liveOptions.volume = options.volume;
  liveOptions.muted = options.muted;
  liveOptions.stopAsked = options.stopAsked;
  LiveHost host(live, start, liveOptions, recorder, device.open() ? audio.get() : nullptr);
  Platform p(host, font);
  p.clock.setSpeed(options.speed);
  host.attach(p);
  device.play();
  try {
    code = program(p);
  } catch (const ProgramEnded&) {
    code = 0;
  }
  host.showLatest();  // the screen as the run left it is the window's last picture
  tellSize(options, window, fullscreen, live.windowed(), opened);
  if (auto dropped = host.dropped(); dropped > 0 && device.open()) {
    std::cerr << "skyward: " << dropped << " tones were not played (the sound queue was full)\n";
  }
  if (auto late = audio->late(); late > 0) {
    std::cerr << "skyward: " << late << " tones began late on the sound device\n";
  }
  if (auto jumps = audio->jumps(); jumps > 0) {
    std::cerr << "skyward: the sound skipped ahead " << jumps << (jumps == 1 ? " time" : " times")
              << " (the game or the sound device was held up)\n";
  }
  return code;
}

}  // namespace

int runInWindow(const WindowOptions& options, const Font& font,
                const std::function<int(Platform&)>& program) {
  if (options.scale < 1) {
    std::cerr << "skyward: --scale must be 1 or more\n";
    return 2;
  }
  if (!(options.speed > 0) || !std::isfinite(options.speed)) {
    std::cerr << "skyward: --speed must be a positive number\n";
    return 2;
  }

  const TimeOfDay start = options.start ? *options.start : localTimeOfDay();
  Recording recording;
  if (!recording.open(options, start)) return 1;

  SdlSession sdl;
  // Without a display SDL fails, or falls back to drivers that show nothing.
  if (!sdl.ok || !onRealDisplay()) {
    // (Where the library fell back to a driver that shows nothing, it gives no reason.)
    const std::string& why = sdl.why;
    std::cerr << "skyward: no display to open the window on"
              << (why.empty() ? std::string() : " (" + shownText(why) + ")")
              << "; to play without one, run with --headless\n";
    return 1;
  }

  picture::Size opened;
  std::unique_ptr<SDL_Window, SdlDeleter> window = createWindow(options, opened);
  if (!window) return 1;
  Fullscreen fullscreen(window.get());
  if (options.fullscreen) {
    fullscreen.set(true);
    SDL_ShowWindow(window.get());
  }
  if (!SDL_GetWindowSurface(window.get())) {
    std::cerr << "skyward: cannot open the window: " << SDL_GetError() << '\n';
    return 1;
  }
  prepareWindow(window.get(), options.aspect);

  int code =
      play(window.get(), fullscreen, opened, options, font, program, start, recording.keys());
  // A recording not written whole fails a run that would have ended well.
  if (!recording.close(options) && code == 0) code = 1;
  return code;
}

}  // namespace skyward
