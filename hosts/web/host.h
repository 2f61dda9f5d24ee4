// The page's adaptor to the live host: the page's keys and doings handed in, the host's pictures
// drawn into the page's canvas, F12's picture offered as a download, the real time and the sleep
// of the browser. For the page's tests its real time can instead stand at a mark set from outside,
// so that the program is held there.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "hosts/live/live_host.h"
#include "hosts/live/pad.h"

namespace skyward {

class WebWindow : public LiveWindow {
 public:
  // test: real time stands at the mark (see runTo) instead of running.
  explicit WebWindow(bool test);

  void setHost(LiveHost* host) { host_ = host; }

  std::int64_t nowNs() override;
  void waitEvent(std::int64_t timeoutNs) override;
  std::optional<LiveEvent> poll() override;
  void show(Image image) override;
  void setTitle(const std::string& title) override;
  std::string saveScreenshot(const IndexedImage& image) override;
  void soundChanged(int volume, bool muted) override;

  // From the page, while the program sleeps.
  void push(LiveEvent event);
  // A gamepad's button of the standard layout pressed or let go, and its left stick (-1 to 1).
  void padButton(int standardIndex, bool down);
  void padStick(double x, double y);

  // Tests: real time goes on to ms and stands there; the mark the program is held at (it needs
  // real time beyond it to go on), or -1 while it runs.
  void runTo(std::int64_t ms);
  std::int64_t heldAt() const { return held_ ? markMs_ : -1; }

 private:
  bool test_;
  LiveHost* host_ = nullptr;
  std::int64_t yieldedNs_ = 0;  // when the program last let the browser run
  std::deque<LiveEvent> pending_;
  std::vector<std::uint8_t> rgba_;
  PadKeys pad_;
  // Tests: the real time that stands still, and where it stops.
  std::int64_t fakeNs_ = 0, stopNs_ = -1, markMs_ = 0;
  bool held_ = false;
};

}  // namespace skyward
