// The web page's program: reads the font the page fetched (and a recording to replay), runs the
// program on the live host through the page's adaptor, and answers the page's calls for keys,
// sound, the recording and tests.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/event_log.h"
#include "hosts/headless/replay.h"
#include "hosts/headless/script.h"
#include "hosts/live/audio_link.h"
#include "hosts/live/key_map.h"
#include "hosts/live/live_host.h"
#include "hosts/live/recorder.h"
#include "hosts/web/dom_keys.h"
#include "hosts/web/host.h"
#include "io/recording.h"
#include "platform/font.h"
#include "platform/platform.h"

namespace skyward {
namespace {

// The page's audio asks for at most this many samples at a time.
constexpr int kMaxAudioFrames = 16384;
// The sample rates a sound device may have.
constexpr int kMinAudioRate = 8000;
constexpr int kMaxAudioRate = 384000;

// While the program runs.
WebWindow* gWindow = nullptr;
LiveHost* gHost = nullptr;
Platform* gPlatform = nullptr;
AudioLink* gAudio = nullptr;
int gAudioRate = 0;          // the page's sound device, once it plays
std::string gRecording;      // the keys typed, as an input script (a text: no streams in the page)
std::string gEvents;         // the event log
std::vector<Tone> gToneLog;  // tests: every tone given to the speaker

// The JavaScript bodies below are not C++.
// clang-format off
// The size of what the page fetched for `what` ("font", "replay"); -1 when it could not be had
// (then what is fetched is the page's reason, as a message shows it, or nothing), -2 when there is
// none. The page draws and takes keys before the program goes on.
EM_ASYNC_JS(int, web_fetched_size, (const char* what), {
  const name = UTF8ToString(what);
  const promise = name === "font" ? Module.fontBytes : Module.replayBytes;
  if (!promise) return -2;
  try {
    Module.fetched = new Uint8Array(await promise);
    return Module.fetched.length;
  } catch (e) {
    Module.fetched = new TextEncoder().encode(e && e.shown ? e.shown : "");
    return -1;
  } finally {
    await new Promise(resolve => setTimeout(resolve, 0));
  }
});

EM_JS(int, web_fetched_length, (), { return Module.fetched ? Module.fetched.length : 0; });

EM_JS(void, web_fetched_copy, (char* to), {
  HEAPU8.set(Module.fetched, to);
  Module.fetched = null;
});

EM_JS(void, web_fetched_drop, (), { Module.fetched = null; });

#ifdef SKYWARD_TEST_HOOK
// The tests' build only: 1 when the page's address asks for a test run (?test=HH:MM:SS.hh), with
// the time of day it starts at.
EM_JS(int, web_test_clock, (int* out), {
  const text = new URLSearchParams(location.search).get("test") || "";
  const m = /^([0-9]{1,2}):([0-9]{2}):([0-9]{2})[.]([0-9]{2})/.exec(text);
  if (!m || m[0].length != text.length) return 0;
  for (let i = 0; i < 4; ++i) HEAP32[(out >> 2) + i] = Number(m[i + 1]);
  return 1;
});
#endif

// Waits until the page's player asks for another run.
EM_ASYNC_JS(void, web_wait_for_play_again, (), {
  await new Promise(resolve => (Module.skywardPlayAgain = resolve));
  Module.skywardPlayAgain = null;
});

EM_JS(void, web_play_again, (), {
  if (Module.skywardPlayAgain) Module.skywardPlayAgain();
});

// The sample rate of the page's sound device (its own), or the usual one while it has none yet.
EM_JS(int, web_audio_rate, (), {
  const rate = Module.audioRate ? Module.audioRate() : 0;
  return rate >= 8000 && rate <= 384000 ? Math.round(rate) : 48000;
});

// The page's settings: the machine speed (0 when not given) and whether losing the tab pauses.
EM_JS(double, web_speed, (), { return Module.speed || 0; });
// The sound as the page keeps it: the volume 0 to 100 (-1: none kept), and 1 when it is off.
EM_JS(int, web_volume, (), {
  const v = Module.volume;
  return Number.isInteger(v) && v >= 0 && v <= 100 ? v : -1;
});
EM_JS(int, web_muted, (), { return Module.muted === true ? 1 : 0; });
// The pause-on-blur setting: 1 asked for, 0 refused, 2 not given.
EM_JS(int, web_pause_on_blur, (), {
  const v = Module.pauseOnBlur;
  return v === "1" ? 1 : v === "0" ? 0 : 2;
});

EM_JS(void, web_failed, (const char* message), {
  if (Module.onFailure) Module.onFailure(UTF8ToString(message));
});

EM_JS(void, web_ended, (int code, const char* message), {
  if (Module.onEnd) Module.onEnd(code, UTF8ToString(message));
});

// 1 while the play area itself has the focus (not one of the page's buttons).
EM_JS(int, web_play_focused, (), {
  return document.activeElement === document.getElementById("play") ? 1 : 0;
});

EM_JS(void, web_toggle_fullscreen, (), {
  if (Module.toggleFullscreen) Module.toggleFullscreen();
});
// clang-format on

// What the page fetched, or nothing when it has none; throws what went wrong.
std::optional<std::string> fetched(const char* what) {
  int size = web_fetched_size(what);
  if (size == -2) return std::nullopt;
  if (size < 0) {
    std::string reason(static_cast<std::size_t>(web_fetched_length()), '\0');
    web_fetched_copy(reason.data());
    throw std::runtime_error(std::string(what) + ": " +
                             (reason.empty() ? "could not be fetched" : reason));
  }
  // (The page refuses a longer recording before it reads it.)
  if (static_cast<std::size_t>(size) > kMaxScriptBytes) {
    web_fetched_drop();
    throw std::runtime_error(std::string(what) + ": the file is longer than " +
                             std::to_string(kMaxScriptBytes >> 20) + " MiB");
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  web_fetched_copy(bytes.data());
  return bytes;
}

void push(LiveEvent::Kind kind, Key key = {}) {
  if (gWindow != nullptr) gWindow->push({kind, key});
}

// Keys reach the game while the play area has the focus; on the page's buttons they are the
// buttons'.
EM_BOOL onKeyDown(int, const EmscriptenKeyboardEvent* e, void*) {
  if (web_play_focused() == 0) return EM_FALSE;
  const std::string_view key(e->key);
  const domkeys::Mods mods{e->ctrlKey != 0, e->altKey != 0, e->metaKey != 0};
  const auto own = domkeys::hostKeyFromDom(key, mods);
  if (doHostKey(
          own, e->repeat != 0, [](LiveEvent::Kind kind) { push(kind); },
          [] { web_toggle_fullscreen(); })) {
    return EM_TRUE;
  }
  auto k = domkeys::keyFromDom(key, mods);
  if (!k || gWindow == nullptr) return EM_FALSE;
  push(LiveEvent::Kind::kKey, *k);
  return EM_TRUE;  // the page neither scrolls nor moves its focus
}

EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
  push(e->hidden ? LiveEvent::Kind::kFocusLost : LiveEvent::Kind::kFocusGained);
  return EM_FALSE;
}

EM_BOOL onFocus(int type, const EmscriptenFocusEvent*, void*) {
  push(type == EMSCRIPTEN_EVENT_BLUR ? LiveEvent::Kind::kFocusLost : LiveEvent::Kind::kFocusGained);
  return EM_FALSE;
}

std::optional<Replay> fetchReplay() {
  auto text = fetched("replay");
  if (!text) return std::nullopt;
  Replay r;
  try {
    r = readReplay(*text);
  } catch (const ScriptError& e) {
    throw std::runtime_error("replay: line " + std::to_string(e.line()) + ": " + e.what());
  } catch (const RecordingError& e) {
    throw std::runtime_error("replay: line " + std::to_string(e.line()) + ": " + e.what());
  }
  if (r.header) {
    if (const std::string other = otherCostsMessage(*r.header); !other.empty()) {
      throw std::runtime_error("replay: " + other);
    }
  }
  return r;
}

// One run of the program, from its splash to its end.
int run(const Font& font, const std::optional<Replay>& replay) {
  int t[4] = {0, 0, 0, 0};
#ifdef SKYWARD_TEST_HOOK
  const bool test = web_test_clock(t) != 0;
#else
  const bool test = false;
#endif
  TimeOfDay start = test ? TimeOfDay{t[0], t[1], t[2], t[3]} : localTimeOfDay();
  double speed = web_speed();
  if (!(speed >= kMinSpeed && speed <= kMaxSpeed)) speed = 1.0;
  if (replay) {
    start = replay->header ? replay->header->clock : TimeOfDay{};
    if (replay->header && replay->header->speed) speed = *replay->header->speed;
  }

  WebWindow window(test);
  gRecording.clear();
  gEvents.clear();
  gToneLog.clear();
  KeyRecorder recorder(gRecording);
  recorder.header(start, speed);
  auto audio = std::make_unique<AudioLink>(web_audio_rate());
  LiveOptions options;
  // A hidden tab or a page without the focus pauses the game; in the tests' run only when asked.
  const int pauseOnBlur = web_pause_on_blur();
  options.pauseOnBlur = test ? pauseOnBlur == 1 : pauseOnBlur != 0;
  if (test) options.aheadNs = 1;
  if (const int volume = web_volume(); volume >= 0) options.volume = volume;
  options.muted = web_muted() != 0;
  LiveHost host(window, start, options, &recorder, test ? nullptr : audio.get());
  window.setHost(&host);
  auto p = std::make_unique<Platform>(host, font);
  p->clock.setSpeed(speed);
  if (test) p->speaker.addListener([](const Tone& tone) { gToneLog.push_back(tone); });
  if (replay) scheduleScript(p->keyQueue, replay->keys);
  gWindow = &window;
  gHost = &host;
  gPlatform = p.get();
  gAudio = test ? nullptr : audio.get();
  host.attach(*p);
  EventLog events(gEvents, p->clock);
  RunResult result = runToEnd(*p, &events);
  gWindow = nullptr;
  gHost = nullptr;
  gPlatform = nullptr;
  gAudio = nullptr;
  web_ended(result.exitCode, result.message.c_str());
  return result.exitCode;
}

// Reads the font (and a recording to replay) once, then runs the program, and again each time
// the page's player asks.
int runAll() {
  Font font;
  std::optional<Replay> replay;
  try {
    auto bytes = fetched("font");
    if (!bytes) throw FontError("font: could not be fetched");
    font = parseFont(*bytes, "font");
    replay = fetchReplay();
  } catch (const std::exception& e) {
    web_failed(e.what());
    return 1;
  }
  emscripten_set_keydown_callback("#play", nullptr, EM_TRUE, onKeyDown);
  emscripten_set_visibilitychange_callback(nullptr, EM_TRUE, onVisibility);
  emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onFocus);
  emscripten_set_focus_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onFocus);
  for (;;) {
    run(font, replay);
    replay.reset();  // a replay is played once; Play again is a game of the player's
    web_wait_for_play_again();
  }
}

// What a call hands back stays here until the next one.
#ifdef SKYWARD_TEST_HOOK
std::string gText;
std::vector<std::int16_t> gSamples;
#endif
std::vector<float> gOut;
std::vector<std::int16_t> gPcm;

}  // namespace
}  // namespace skyward

extern "C" {

// A key of the page's own buttons: character code and scan code, 0 to 255 each.
EMSCRIPTEN_KEEPALIVE void skyward_key(int ch, int scanCode) {
  if (ch < 0 || ch > 255 || scanCode < 0 || scanCode > 255) return;
  skyward::push(skyward::LiveEvent::Kind::kKey,
                skyward::Key{static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(scanCode)});
}

// One of the page's own doings, by number: 0 pause, 1 sound off and on, 2 louder, 3 quieter,
// 4 screenshot.
EMSCRIPTEN_KEEPALIVE void skyward_do(int what) {
  using Kind = skyward::LiveEvent::Kind;
  constexpr Kind kinds[] = {Kind::kPause, Kind::kMute, Kind::kVolumeUp, Kind::kVolumeDown,
                            Kind::kScreenshot};
  if (what >= 0 && what < 5) skyward::push(kinds[what]);
}

// A gamepad (the browser's standard layout): a button pressed (1) or let go (0), and the left
// stick's place, -1 to 1 on each axis.
EMSCRIPTEN_KEEPALIVE void skyward_pad_button(int index, int down) {
  if (skyward::gWindow != nullptr) skyward::gWindow->padButton(index, down != 0);
}
EMSCRIPTEN_KEEPALIVE void skyward_pad_stick(double x, double y) {
  if (skyward::gWindow != nullptr && std::isfinite(x) && std::isfinite(y)) {
    skyward::gWindow->padStick(x, y);
  }
}

// The game's events so far, as the event log has them (JSON Lines).
EMSCRIPTEN_KEEPALIVE const char* skyward_events() {
  return skyward::gEvents.c_str();
}

// The page's audio plays at this sample rate (before a run or during one). A run that started
// before the page had its sound device takes the device's rate, if it has not played yet;
// another rate than the link's is not played.
EMSCRIPTEN_KEEPALIVE int skyward_audio_start(int sampleRate) {
  skyward::gAudioRate = sampleRate;
  if (skyward::gAudio != nullptr && sampleRate != skyward::gAudio->rate() &&
      sampleRate >= skyward::kMinAudioRate && sampleRate <= skyward::kMaxAudioRate) {
    skyward::gAudio->setRate(sampleRate);
  }
  return skyward::gAudio == nullptr || sampleRate == skyward::gAudio->rate() ? 1 : 0;
}

// The next samples to play, as floats from -1 to 1; silence without the program.
EMSCRIPTEN_KEEPALIVE const float* skyward_audio(int frames) {
  const auto n =
      static_cast<std::size_t>(frames > 0 && frames <= skyward::kMaxAudioFrames ? frames : 0);
  skyward::gOut.assign(n, 0.0f);
  if (skyward::gAudio == nullptr || skyward::gAudioRate != skyward::gAudio->rate()) {
    return skyward::gOut.data();
  }
  skyward::gPcm.assign(n, 0);
  skyward::gAudio->fill(skyward::gPcm, static_cast<std::int64_t>(emscripten_get_now() * 1e6));
  for (std::size_t i = 0; i < n; ++i) {
    skyward::gOut[i] = static_cast<float>(skyward::gPcm[i]) / 32768.0f;
  }
  return skyward::gOut.data();
}

// The keys typed so far, as an input script that replays the game (headless, in the window or
// in the page).
EMSCRIPTEN_KEEPALIVE const char* skyward_recording() {
  return skyward::gRecording.c_str();
}

// After an end: the next run starts.
EMSCRIPTEN_KEEPALIVE void skyward_play_again() {
  if (skyward::gWindow == nullptr) skyward::web_play_again();
}

// Virtual milliseconds now, or -1 before the program starts and after it ends.
EMSCRIPTEN_KEEPALIVE double skyward_now() {
  return skyward::gPlatform
             ? static_cast<double>(skyward::msFromCycles(skyward::gPlatform->clock.now()))
             : -1;
}

#ifdef SKYWARD_TEST_HOOK
EMSCRIPTEN_KEEPALIVE void skyward_test_run_to(double ms) {
  if (skyward::gWindow != nullptr && ms >= 0 && ms < 1e12) {
    skyward::gWindow->runTo(static_cast<std::int64_t>(ms));
  }
}

// The mark the program is held at, or -1.
EMSCRIPTEN_KEEPALIVE double skyward_test_held_at() {
  return skyward::gWindow ? static_cast<double>(skyward::gWindow->heldAt()) : -1;
}

EMSCRIPTEN_KEEPALIVE int skyward_test_paused() {
  return skyward::gHost != nullptr && skyward::gHost->paused();
}

// Every tone given to the speaker, as "start end frequency" lines in cycles and Hz.
EMSCRIPTEN_KEEPALIVE const char* skyward_test_tones() {
  skyward::gText.clear();
  for (const skyward::Tone& t : skyward::gToneLog) {
    skyward::gText += std::to_string(t.start) + " " + std::to_string(t.end) + " " +
                      std::to_string(t.frequency) + "\n";
  }
  return skyward::gText.c_str();
}

// Samples [0, count) of those tones, as the audio renderer makes them at its own rate.
EMSCRIPTEN_KEEPALIVE const std::int16_t* skyward_test_samples(int count) {
  skyward::ToneRenderer renderer(skyward::kSampleRate);
  for (const skyward::Tone& t : skyward::gToneLog) renderer.add(t);
  skyward::gSamples.assign(static_cast<std::size_t>(count > 0 ? count : 0), 0);
  renderer.render(0, skyward::gSamples);
  return skyward::gSamples.data();
}
#endif

}  // extern "C"

int main() {
  try {
    return skyward::runAll();
  } catch (const std::exception& e) {  // nothing the program itself ends with
    skyward::web_failed(e.what());
    return 1;
  }
}
