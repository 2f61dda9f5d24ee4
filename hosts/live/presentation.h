// What the player sees of a live run: the picture, shown again only when it changed (the
// program's output, the blink, what is written over it), the pause word or a notice over it, and
// the window's title.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/live/pacing.h"
#include "platform/platform.h"
#include "platform/render.h"

namespace skyward {

class LiveWindow;

class Presentation {
 public:
  static constexpr std::int64_t kMs = pacing::kNsPerMs;
  static constexpr std::int64_t kPresentNs = 16 * kMs;     // at most ~60 pictures a second at work
  static constexpr std::int64_t kNoticeNs = 2000 * kMs;    // a notice stays this long
  static constexpr std::int64_t kLongWaitNs = 1000 * kMs;  // a wait with nothing to show
  static constexpr const char* kTitle = "Skyward";
  static constexpr const char* kPausedWord = "PAUSED";

  explicit Presentation(LiveWindow& window) : window_(window) {}

  void attach(const Platform& p) { platform_ = &p; }

  // The pause, as shown: the word over the picture and in the title (from the next picture, the
  // next title on).
  void setPaused(bool paused) { paused_ = paused; }
  // The next picture is shown even when the screen did not change.
  void markDirty() { dirty_ = true; }

  // A notice in the title for a while, and over the picture when onScreen.
  void notice(std::int64_t now, const std::string& text, bool onScreen);
  // Takes the notice away once its time is up.
  void endNotice(std::int64_t now);
  // Takes every notice away now, the title left as it was.
  void clearNotices();
  // The picture alone from now on (the title keeps its notice).
  void clearScreenNotice() { screenNotice_.clear(); }

  std::string title() const;
  void showTitle();

  // Real time until the picture or the title next changes by itself: the blink or the cursor's
  // phase, the end of a notice.
  std::int64_t untilNextChange(std::int64_t now) const;
  // Shows the picture when it changed, at most every kPresentNs unless forced.
  void maybePresent(std::int64_t now, bool force);
  void present(std::int64_t now);

 private:
  std::string overlayText() const;

  LiveWindow& window_;
  const Platform* platform_ = nullptr;
  pacing::Every present_{kPresentNs};
  bool paused_ = false;
  std::uint64_t shownOutputs_ = ~0ull;
  bool shownBlink_ = true;
  std::string shownOverlay_;
  bool blinks_ = false;
  bool dirty_ = true;
  std::string notice_;        // in the title, until noticeUntil_
  std::string screenNotice_;  // also on the picture
  std::int64_t noticeUntil_ = 0;
};

// Writes text in the font over the picture, white on black, centred on the top text row: what
// the host says on the screen (the pause) without touching the program's own screen.
void drawOverlay(Image& image, const Font& font, const std::string& text);

}  // namespace skyward
