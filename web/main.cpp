// The web page's program: reads the font the page fetched, runs the program on the web host, and
// answers the page's calls for keys, sound and tests.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/entry.h"
#include "platform/font.h"
#include "platform/platform.h"
#include "platform/web/dom_keys.h"
#include "platform/web/host.h"

namespace skyward {
namespace {

WebHost* gHost = nullptr;  // while the program runs
int gAudioRate = 0;        // the page's audio, once it has started

// The JavaScript bodies below are not C++.
// clang-format off
// The font file's size once the page has fetched it; -1 when it could not be.
EM_ASYNC_JS(int, web_font_size, (), {
  try {
    Module.fontData = new Uint8Array(await Module.fontBytes);
    return Module.fontData.length;
  } catch (e) {
    return -1;
  }
});

EM_JS(void, web_font_copy, (char* to), {
  HEAPU8.set(Module.fontData, to);
  Module.fontData = null;
});

// The browser's time of day: hours, minutes, seconds, hundredths.
EM_JS(void, web_time_of_day, (int* out), {
  const now = new Date();
  HEAP32[out >> 2] = now.getHours();
  HEAP32[(out >> 2) + 1] = now.getMinutes();
  HEAP32[(out >> 2) + 2] = now.getSeconds();
  HEAP32[(out >> 2) + 3] = Math.floor(now.getMilliseconds() / 10);
});

#ifdef SKYWARD_TEST_HOOK
// The test build only: 1 when the page's address asks for a test run (?test=HH:MM:SS.hh), with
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

EM_JS(void, web_failed, (const char* message), {
  if (Module.onFailure) Module.onFailure(UTF8ToString(message));
});

EM_JS(void, web_ended, (int code, const char* message), {
  if (Module.onEnd) Module.onEnd(code, UTF8ToString(message));
});

EM_JS(void, web_play_again, (), {
  if (Module.skywardPlayAgain) Module.skywardPlayAgain();
});

EM_JS(void, web_toggle_fullscreen, (), {
  if (Module.toggleFullscreen) Module.toggleFullscreen();
});
// clang-format on

std::string fetchFont() {
  int size = web_font_size();
  if (size < 0) throw FontError("font: could not be fetched");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  web_font_copy(bytes.data());
  return bytes;
}

TimeOfDay startTime(bool& test) {
  int t[4] = {0, 0, 0, 0};
#ifdef SKYWARD_TEST_HOOK
  test = web_test_clock(t) != 0;
#else
  test = false;
#endif
  if (!test) web_time_of_day(t);
  TimeOfDay d{t[0], t[1], t[2], t[3]};
  if (d.hours < 0 || d.hours > 23 || d.minutes < 0 || d.minutes > 59 || d.seconds < 0 ||
      d.seconds > 59 || d.hundredths < 0 || d.hundredths > 99) {
    d = {};
  }
  return d;
}

EM_BOOL onKeyDown(int, const EmscriptenKeyboardEvent* e, void*) {
  const std::string_view key(e->key);
  if (key == "F11") {
    if (!e->repeat) web_toggle_fullscreen();
    return EM_TRUE;
  }
  auto k = domkeys::keyFromDom(key, {e->ctrlKey != 0, e->altKey != 0, e->metaKey != 0});
  if (!k || gHost == nullptr) return EM_FALSE;
  gHost->type(*k);
  return EM_TRUE;  // the page neither scrolls nor moves its focus
}

// One run of the program, from its splash to its end.
int run(const Font& font) {
  bool test = false;
  TimeOfDay start = startTime(test);
  auto host = std::make_unique<WebHost>(start, test);
  auto p = std::make_unique<Platform>(*host, font);
  host->attach(*p);
  gHost = host.get();
  if (gAudioRate > 0) host->startAudio(gAudioRate);
  RunResult result = runToEnd(*p, nullptr);
  gHost = nullptr;
  web_ended(result.exitCode, result.message.c_str());
  return result.exitCode;
}

// Runs the program, and again each time the page's player asks, on the font fetched once.
int runAll() {
  Font font;
  try {
    font = parseFont(fetchFont(), "font");
  } catch (const FontError& e) {
    web_failed(e.what());
    return 1;
  }
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onKeyDown);
  for (;;) {
    run(font);
    web_wait_for_play_again();
  }
}

#ifdef SKYWARD_TEST_HOOK
// What a test call hands back stays here until the next one.
std::string gText;
std::vector<std::int16_t> gSamples;
#endif

}  // namespace
}  // namespace skyward

extern "C" {

// A key of the page's own buttons: character code and scan code, 0 to 255 each.
EMSCRIPTEN_KEEPALIVE void skyward_key(int ch, int scanCode) {
  if (skyward::gHost == nullptr || ch < 0 || ch > 255 || scanCode < 0 || scanCode > 255) return;
  skyward::gHost->type(
      skyward::Key{static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(scanCode)});
}

EMSCRIPTEN_KEEPALIVE void skyward_audio_start(int sampleRate) {
  skyward::gAudioRate = sampleRate;
  if (skyward::gHost != nullptr) skyward::gHost->startAudio(sampleRate);
}

// The next samples to play; silence once the program has ended.
EMSCRIPTEN_KEEPALIVE const float* skyward_audio(int frames) {
  static std::vector<float> silence;
  if (skyward::gHost == nullptr) {
    silence.assign(static_cast<std::size_t>(
                       frames > 0 && frames <= skyward::WebHost::kMaxAudioFrames ? frames : 0),
                   0.0f);
    return silence.data();
  }
  return skyward::gHost->audio(frames).data();
}

// After an end: the next run starts.
EMSCRIPTEN_KEEPALIVE void skyward_play_again() {
  if (skyward::gHost == nullptr) skyward::web_play_again();
}

// Virtual milliseconds now, or -1 before the program starts and after it ends.
EMSCRIPTEN_KEEPALIVE double skyward_now() {
  return skyward::gHost ? static_cast<double>(skyward::gHost->nowMs()) : -1;
}

#ifdef SKYWARD_TEST_HOOK
EMSCRIPTEN_KEEPALIVE void skyward_test_run_to(double ms) {
  if (skyward::gHost != nullptr && ms >= 0 && ms < 1e12) {
    skyward::gHost->runTo(static_cast<std::int64_t>(ms));
  }
}

EMSCRIPTEN_KEEPALIVE int skyward_test_held() {
  return skyward::gHost != nullptr && skyward::gHost->held();
}

EMSCRIPTEN_KEEPALIVE const char* skyward_test_script() {
  skyward::gText = skyward::gHost ? skyward::gHost->script() : std::string();
  return skyward::gText.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* skyward_test_tones() {
  skyward::gText = skyward::gHost ? skyward::gHost->tones() : std::string();
  return skyward::gText.c_str();
}

EMSCRIPTEN_KEEPALIVE const std::int16_t* skyward_test_samples(int count) {
  skyward::gSamples.clear();
  if (skyward::gHost != nullptr && count > 0) skyward::gSamples = skyward::gHost->samples(count);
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
