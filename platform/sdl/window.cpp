// The window back end: the screen scaled into a window, real keys, real time of day, sound from
// the audio callback, and virtual time kept in step with real time.
#include "platform/sdl/window.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <span>

#include "platform/audio.h"
#include "platform/error.h"
#include "platform/render.h"
#include "platform/sdl/cursor.h"
#include "platform/sdl/key_map.h"
#include "platform/sdl/pacing.h"
#include "platform/sdl/recorder.h"
#include "platform/tone_ring.h"

namespace skyward {
namespace {

// The key map speaks of physical keys by their USB usage numbers, as the library does.
static_assert(SDL_SCANCODE_C == keymap::usage::kC);
static_assert(SDL_SCANCODE_RETURN == keymap::usage::kReturn);
static_assert(SDL_SCANCODE_ESCAPE == keymap::usage::kEscape);
static_assert(SDL_SCANCODE_BACKSPACE == keymap::usage::kBackspace);
static_assert(SDL_SCANCODE_TAB == keymap::usage::kTab);
static_assert(SDL_SCANCODE_F1 == keymap::usage::kF1 && SDL_SCANCODE_F10 == keymap::usage::kF10);
static_assert(SDL_SCANCODE_PAUSE == keymap::usage::kPause);
static_assert(SDL_SCANCODE_RIGHT == keymap::usage::kRight &&
              SDL_SCANCODE_LEFT == keymap::usage::kLeft);
static_assert(SDL_SCANCODE_DOWN == keymap::usage::kDown && SDL_SCANCODE_UP == keymap::usage::kUp);
static_assert(SDL_SCANCODE_KP_ENTER == keymap::usage::kKpEnter);
static_assert(SDL_SCANCODE_KP_2 == keymap::usage::kKp2 && SDL_SCANCODE_KP_4 == keymap::usage::kKp4);
static_assert(SDL_SCANCODE_KP_6 == keymap::usage::kKp6 && SDL_SCANCODE_KP_8 == keymap::usage::kKp8);

using pacing::kNsPerMs;

constexpr std::int64_t kServiceNs = 8 * kNsPerMs;   // events pumped at most this often
constexpr std::int64_t kPresentNs = 16 * kNsPerMs;  // the picture shown at most ~60 times a second
constexpr std::int64_t kSleepChunkNs = 8 * kNsPerMs;  // a long wait still pumps events
constexpr std::uint32_t kIdleWaitMs = 4;              // a program waiting for a key
constexpr int kLatencyMs = 50;                        // audio plays this far behind real time
constexpr int kResyncMs = 120;                        // drift that makes the audio jump

std::int64_t realNs() {
  static const std::uint64_t frequency = SDL_GetPerformanceFrequency();
  std::uint64_t counter = SDL_GetPerformanceCounter();
  return static_cast<std::int64_t>(counter / frequency) * pacing::kNsPerSecond +
         static_cast<std::int64_t>(counter % frequency) * pacing::kNsPerSecond /
             static_cast<std::int64_t>(frequency);
}

TimeOfDay localTimeOfDay() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return {local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
          static_cast<int>(ms % 1000 / 10)};
}

std::string sdlError() {
  return SDL_GetError();
}

// What the audio callback shares with the game's thread: tones come in through the ring, the
// real-time origin of virtual time through an atomic. The rest is the callback's own.
struct AudioShared {
  ToneRing<1024> ring;
  std::atomic<std::int64_t> originNs{0};
  std::atomic<std::uint64_t> dropped{0};

  ToneRenderer renderer{kSampleRate};
  std::int64_t position = 0;  // the next sample to play
  bool started = false;
};

void audioCallback(void* user, Uint8* stream, int len) {
  auto& a = *static_cast<AudioShared*>(user);
  while (auto tone = a.ring.pop()) a.renderer.add(*tone);
  std::span<std::int16_t> out(reinterpret_cast<std::int16_t*>(stream),
                              static_cast<std::size_t>(len) / sizeof(std::int16_t));
  // The time line plays a little behind real time, so that a tone begun now is heard whole.
  std::int64_t target =
      pacing::samplesFromNs(realNs() - a.originNs.load(std::memory_order_relaxed), kSampleRate) -
      kSampleRate * kLatencyMs / 1000;
  if (!a.started || std::llabs(a.position - target) > kSampleRate * kResyncMs / 1000) {
    a.position = target;
    a.started = true;
  }
  std::size_t before = 0;
  if (a.position < 0) {
    before = std::min(out.size(), static_cast<std::size_t>(-a.position));
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(before), std::int16_t{0});
  }
  if (before < out.size())
    a.renderer.render(a.position + static_cast<std::int64_t>(before), out.subspan(before));
  a.position += static_cast<std::int64_t>(out.size());
  a.renderer.forgetBefore(a.position);
}

struct SdlDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};

// SDL itself: started once, quit when the run is over.
struct SdlSession {
  bool ok = false;
  SdlSession() { ok = SDL_Init(SDL_INIT_VIDEO) == 0; }
  ~SdlSession() { SDL_Quit(); }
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
  // One warning when there is no device; the run goes on silently.
  void open(AudioShared& shared) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      std::cerr << "skyward: no sound: " << sdlError() << '\n';
      return;
    }
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = audioCallback;
    want.userdata = &shared;
    SDL_AudioSpec have{};
    id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id_ == 0) std::cerr << "skyward: no sound: " << sdlError() << '\n';
  }
  void play() {
    if (id_ != 0) SDL_PauseAudioDevice(id_, 0);
  }
  bool open() const { return id_ != 0; }

 private:
  SDL_AudioDeviceID id_ = 0;
};

// The host of a windowed run: it paces the clock, pumps the window's events into the keyboard,
// shows the screen and tells the time of day.
class WindowHost : public Host {
 public:
  WindowHost(SDL_Window* window, SDL_Renderer* renderer, AudioShared& audio, TimeOfDay start,
             KeyRecorder* recorder)
      : window_(window),
        renderer_(renderer),
        audio_(audio),
        start_(start),
        recorder_(recorder),
        pacer_(realNs()) {
    audio_.originNs.store(pacer_.origin());
  }

  void attach(Platform& p) {
    platform_ = &p;
    p.clock.addListener([this](Cycles, Cycles after) { onAdvance(after); });
    p.speaker.addListener([this](const Tone& t) {
      if (!audio_.ring.push(t)) audio_.dropped.fetch_add(1, std::memory_order_relaxed);
    });
    present(realNs());
  }

  void idle(Clock& clock) override {
    if (closed_) throw ProgramEnded{};
    if (platform_->keyboard.nextScheduled() == kNever) SDL_WaitEventTimeout(nullptr, kIdleWaitMs);
    std::int64_t now = realNs();
    service(now, true);
    if (closed_) throw ProgramEnded{};
    clock.advanceTo(pacing::idleTarget(pacing::cyclesFromNs(pacer_.elapsed(now)),
                                       platform_->keyboard.nextScheduled()));
  }

  TimeOfDay timeOfDay(Cycles now) const override { return pacing::timeOfDayAt(start_, now); }

  bool recordingFailed() const { return recordingFailed_; }

 private:
  // After every advance of virtual time: wait for real time to reach it (in short sleeps that
  // keep the window alive), then see to the events and the picture.
  void onAdvance(Cycles after) {
    if (closed_) return;
    std::int64_t virtualNs = pacing::nsFromCycles(after);
    std::int64_t now = realNs();
    for (std::int64_t d = pacer_.delay(virtualNs, now); d >= kNsPerMs;
         d = pacer_.delay(virtualNs, now)) {
      SDL_Delay(static_cast<std::uint32_t>(std::min(d, kSleepChunkNs) / kNsPerMs));
      now = realNs();
      service(now, false);
      if (closed_) break;
    }
    audio_.originNs.store(pacer_.origin(), std::memory_order_relaxed);
    service(now, false);
    if (closed_) throw ProgramEnded{};
  }

  void service(std::int64_t now, bool force) {
    if (!pump_.due(now) && !force) return;
    pump();
    std::uint64_t outputs = platform_->clock.outputs();
    bool blink = pacing::blinkOn(now);
    if ((outputs != shownOutputs_ || blink != shownBlink_ || dirty_) && present_.due(now)) {
      present(now);
    }
  }

  void pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          closed_ = true;
          break;
        case SDL_WINDOWEVENT:
          dirty_ = true;
          break;
        case SDL_KEYDOWN: {
          auto mod = e.key.keysym.mod;
          if ((mod & KMOD_ALT) && (e.key.keysym.scancode == SDL_SCANCODE_RETURN)) {
            if (!e.key.repeat) toggleFullscreen();
            break;
          }
          keymap::Mods mods{(mod & KMOD_CTRL) != 0, (mod & KMOD_NUM) != 0};
          if (auto k = keymap::keyFromPress(e.key.keysym.scancode, e.key.keysym.sym, mods))
            type(*k);
          break;
        }
        case SDL_TEXTINPUT: {
          // Ctrl with a letter is no character here (Ctrl+C is the break); AltGr, reported as
          // Ctrl and Alt by some hosts, still types.
          SDL_Keymod mod = SDL_GetModState();
          if ((mod & KMOD_CTRL) && !(mod & KMOD_ALT)) break;
          for (const char* c = e.text.text; *c != '\0'; ++c) {
            if (auto k = keymap::keyFromChar(static_cast<unsigned char>(*c))) type(*k);
          }
          break;
        }
        default:
          break;
      }
    }
  }

  // A key reaches the queue at the next virtual millisecond, as a replayed script's key would.
  void type(Key k) {
    std::int64_t ms = msFromCycles(platform_->clock.now()) + 1;
    platform_->keyboard.schedule(cyclesFromMs(ms), k);
    if (recorder_ && !recordingFailed_) {
      recorder_->key(ms, k);
      if (!recorder_->good()) {
        recordingFailed_ = true;
        std::cerr << "skyward: the recording could not be written; recording stopped\n";
      }
    }
  }

  void toggleFullscreen() {
    bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    dirty_ = true;
  }

  void present(std::int64_t now) {
    const Display& d = platform_->screen.display();
    bool blink = pacing::blinkOn(now);
    Image image = render(d, platform_->screen.font(), blink);
    shownOutputs_ = platform_->clock.outputs();
    shownBlink_ = blink;
    dirty_ = false;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (image.width > 0 && image.height > 0 &&
        image.rgb.size() == static_cast<std::size_t>(image.width * image.height * 3)) {
      drawTextCursor(image, d, blink);
      SDL_Texture* texture = textureFor(image.width, image.height);
      if (texture != nullptr) {
        SDL_UpdateTexture(texture, nullptr, image.rgb.data(), image.width * 3);
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        pacing::Rect r = pacing::letterbox(w, h);
        // The wide text screen's pixels are half as wide: blended when they cannot be whole.
        SDL_SetTextureScaleMode(
            texture, (r.w % image.width) == 0 ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        SDL_Rect dst{r.x, r.y, r.w, r.h};
        SDL_RenderCopy(renderer_, texture, nullptr, &dst);
      }
    }
    SDL_RenderPresent(renderer_);
  }

  SDL_Texture* textureFor(int w, int h) {
    if (!texture_ || textureW_ != w || textureH_ != h) {
      texture_.reset(
          SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, w, h));
      textureW_ = w;
      textureH_ = h;
    }
    return texture_.get();
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  AudioShared& audio_;
  TimeOfDay start_;
  KeyRecorder* recorder_;
  pacing::Pacer pacer_;
  Platform* platform_ = nullptr;

  pacing::Every pump_{kServiceNs};
  pacing::Every present_{kPresentNs};
  std::unique_ptr<SDL_Texture, SdlDeleter> texture_;
  int textureW_ = 0, textureH_ = 0;
  std::uint64_t shownOutputs_ = 0;
  bool shownBlink_ = true;
  bool dirty_ = true;
  bool closed_ = false;
  bool recordingFailed_ = false;
};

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

  TimeOfDay start = localTimeOfDay();
  std::ofstream recordFile;
  std::optional<KeyRecorder> recorder;
  if (!options.record.empty()) {
    recordFile.open(options.record, std::ios::out | std::ios::trunc);
    if (!recordFile) {
      std::cerr << "skyward: " << options.record << ": cannot be written\n";
      return 1;
    }
    recorder.emplace(recordFile);
    recorder->header(start, options.speed);
  }

  SdlSession sdl;
  if (!sdl.ok) {
    std::cerr << "skyward: cannot open the window: " << sdlError() << '\n';
    return 1;
  }
  // Without a display SDL falls back to drivers that show nothing; a game nobody can see would
  // seem to hang. Those drivers are still used when asked for by name (SDL_VIDEODRIVER).
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if ((driver == "offscreen" || driver == "dummy") && !SDL_getenv("SDL_VIDEODRIVER")) {
    std::cerr << "skyward: no display to open the window on; run with --headless\n";
    return 1;
  }

  int scale = options.scale;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
    scale = pacing::fitScale(scale, usable.w, usable.h);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  std::unique_ptr<SDL_Window, SdlDeleter> window(
      SDL_CreateWindow("Skyward", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       pacing::kScreenWidth * scale, pacing::kScreenHeight * scale, flags));
  if (!window) {
    std::cerr << "skyward: cannot open the window: " << sdlError() << '\n';
    return 1;
  }
  SDL_SetWindowMinimumSize(window.get(), pacing::kScreenWidth, pacing::kScreenHeight);
  std::unique_ptr<SDL_Renderer, SdlDeleter> renderer(SDL_CreateRenderer(window.get(), -1, 0));
  if (!renderer) {
    std::cerr << "skyward: cannot open the window: " << sdlError() << '\n';
    return 1;
  }
  SDL_StartTextInput();

  // The shared audio state outlives the device that calls back into it.
  auto audio = std::make_unique<AudioShared>();
  AudioDevice device;
  if (options.sound) device.open(*audio);

  int code = 0;
  {
    WindowHost host(window.get(), renderer.get(), *audio, start, recorder ? &*recorder : nullptr);
    Platform p(host, font);
    p.clock.setSpeed(options.speed);
    host.attach(p);
    device.play();
    try {
      code = program(p);
    } catch (const ProgramEnded&) {
      code = 0;
    }
  }
  if (auto dropped = audio->dropped.load(); dropped > 0) {
    std::cerr << "skyward: " << dropped << " tones were not played (the sound queue was full)\n";
  }
  return code;
}

}  // namespace skyward
