// The page's adaptor: the browser's clock and sleep, the canvas, the screenshot's download, and
// the standing real time of the page's tests.
#include "hosts/web/host.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "hosts/live/screenshot_name.h"
#include "platform/clock.h"

namespace skyward {
namespace {

constexpr int kHeldWaitMs = 20;  // tests: how often a held program looks for a new mark
// A program behind real time works on without waiting; it still lets the page draw and take keys
// this often, so that the browser never sees a long task of it, even on a phone four times slower.
constexpr std::int64_t kMaxBusyNs = 10 * pacing::kNsPerMs;

// The JavaScript bodies below are not C++.
// clang-format off
// Shows an RGBA picture in the page's screen canvas, sized to it.
EM_JS(void, web_show, (const std::uint8_t* rgba, int width, int height), {
  const canvas = Module.canvas;
  if (canvas.width != width) canvas.width = width;
  if (canvas.height != height) canvas.height = height;
  const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
  canvas.getContext("2d").putImageData(new ImageData(pixels, width, height), 0, 0);
  if (Module.onPicture) Module.onPicture();
});

// Offers an RGBA picture as a PNG file to download, one image pixel per screen pixel.
EM_JS(void, web_download_png, (const std::uint8_t* rgba, int width, int height, const char* name), {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4).slice();
  canvas.getContext("2d").putImageData(new ImageData(pixels, width, height), 0, 0);
  const file = UTF8ToString(name);
  canvas.toBlob((blob) => { if (Module.download) Module.download(blob, file); }, "image/png");
});

EM_JS(void, web_title, (const char* title), {
  document.title = UTF8ToString(title);
});

EM_JS(void, web_sound_changed, (int volume, int muted), {
  if (Module.onSound) Module.onSound(volume, muted !== 0);
});

// Sleeps until the time is up or an event or a new mark comes, whichever is first.
EM_ASYNC_JS(void, web_wait, (int ms), {
  await new Promise(resolve => {
    const done = () => {
      clearTimeout(timer);
      Module.skywardWake = null;
      resolve();
    };
    const timer = setTimeout(done, ms);
    Module.skywardWake = done;
  });
});

EM_JS(void, web_wake, (), {
  if (Module.skywardWake) Module.skywardWake();
});
// clang-format on

void toRgba(const Image& image, std::vector<std::uint8_t>& rgba) {
  const auto pixels = static_cast<std::size_t>(image.width * image.height);
  rgba.resize(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    rgba[i * 4] = image.rgb[i * 3];
    rgba[i * 4 + 1] = image.rgb[i * 3 + 1];
    rgba[i * 4 + 2] = image.rgb[i * 3 + 2];
    rgba[i * 4 + 3] = 255;
  }
}

}  // namespace

WebWindow::WebWindow(bool test) : test_(test) {}

std::int64_t WebWindow::nowNs() {
  if (test_) return fakeNs_;
  return static_cast<std::int64_t>(emscripten_get_now() * 1e6);
}

void WebWindow::waitEvent(std::int64_t timeoutNs) {
  if (!pending_.empty()) return;
  if (!test_) {
    if (auto next = pad_.nextNs()) timeoutNs = std::min(timeoutNs, *next - nowNs());
    if (timeoutNs <= 0) return;
    web_wait(static_cast<int>(std::clamp<std::int64_t>(
        (timeoutNs + pacing::kNsPerMs - 1) / pacing::kNsPerMs, 0, 1'000'000)));
    yieldedNs_ = nowNs();
    return;
  }
  if (fakeNs_ < stopNs_) {
    fakeNs_ = std::min(fakeNs_ + std::max<std::int64_t>(1, timeoutNs), stopNs_);
    return;
  }
  // At the mark: the latest picture shown, the program waits for a key or a new mark.
  if (host_) host_->showLatest();
  held_ = true;
  while (pending_.empty() && fakeNs_ >= stopNs_) web_wait(kHeldWaitMs);
  held_ = false;
}

std::optional<LiveEvent> WebWindow::poll() {
  if (!test_ && nowNs() - yieldedNs_ > kMaxBusyNs) {
    emscripten_sleep(0);
    yieldedNs_ = nowNs();
  }
  if (pending_.empty()) {
    if (auto k = pad_.repeat(nowNs())) return LiveEvent{LiveEvent::Kind::kKey, *k};
    return std::nullopt;
  }
  LiveEvent e = pending_.front();
  pending_.pop_front();
  return e;
}

void WebWindow::show(Image image) {
  toRgba(image, rgba_);
  web_show(rgba_.data(), image.width, image.height);
}

void WebWindow::setTitle(const std::string& title) {
  web_title(title.c_str());
}

std::string WebWindow::saveScreenshot(const IndexedImage& image) {
  const std::string name = screenshotName(screenshotStemNow());
  std::vector<std::uint8_t> rgba;
  toRgba(toRgb(image), rgba);
  web_download_png(rgba.data(), image.width, image.height, name.c_str());
  return "screenshot " + name;
}

void WebWindow::soundChanged(int volume, bool muted) {
  web_sound_changed(volume, muted ? 1 : 0);
}

void WebWindow::push(LiveEvent event) {
  pending_.push_back(event);
  web_wake();
}

void WebWindow::padButton(int standardIndex, bool down) {
  auto button = keymap::pad::buttonOfStandard(standardIndex);
  if (!button) return;
  if (auto k = pad_.button(*button, down, nowNs())) push({LiveEvent::Kind::kKey, *k});
}

void WebWindow::padStick(double x, double y) {
  auto axis = [](double v) {
    return static_cast<int>(std::clamp(v, -1.0, 1.0) * keymap::pad::kStickFar);
  };
  if (auto k = pad_.stick(axis(x), axis(y), nowNs())) push({LiveEvent::Kind::kKey, *k});
}

void WebWindow::runTo(std::int64_t ms) {
  if (!test_) return;
  markMs_ = std::max<std::int64_t>(0, ms);
  // The host holds the program once virtual time reaches the mark: real time stands just short
  // of it, and the host waits as soon as it is ahead at all.
  stopNs_ = std::max(fakeNs_, pacing::nsFromCycles(cyclesFromMs(markMs_)) - 1);
  web_wake();
}

}  // namespace skyward
