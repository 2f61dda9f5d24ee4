// The picture of a live run and what is written over it, the notices and the title.
#include "hosts/live/presentation.h"

#include <algorithm>
#include <utility>

#include "hosts/live/cursor.h"
#include "hosts/live/live_host.h"

namespace skyward {

// A new notice replaces the old one, its text and its deadline alike. While paused, the pause word
// hides an on-screen notice, yet its time still runs.
void Presentation::notice(std::int64_t now, const std::string& text, bool onScreen) {
  notice_ = text;
  screenNotice_ = onScreen ? text : std::string();
  noticeUntil_ = now + kNoticeNs;
  showTitle();
  if (onScreen) dirty_ = true;
}

// A zero noticeUntil_ means that no notice is pending, for endNotice and untilNextChange alike.
void Presentation::clearNotices() {
  noticeUntil_ = 0;
  notice_.clear();
  screenNotice_.clear();
}

void Presentation::showTitle() {
  window_.setTitle(title());
}

void Presentation::endNotice(std::int64_t now) {
  if (noticeUntil_ != 0 && now >= noticeUntil_) {
    noticeUntil_ = 0;
    notice_.clear();
    // Tested before the clear below, since afterwards there would be no telling that the picture
    // carried the notice.
    if (!screenNotice_.empty()) dirty_ = true;
    screenNotice_.clear();
    showTitle();
  }
}

std::string Presentation::title() const {
  std::string t = kTitle;
  if (paused_) t += " - paused (Pause goes on)";
  if (!notice_.empty()) t += " - " + notice_;
  return t;
}

std::int64_t Presentation::untilNextChange(std::int64_t now) const {
  std::int64_t wait = kLongWaitNs;
  // The extra millisecond lands the wake-up just past the phase's edge: at 600 ms the phase is 60
  // ms old, so the wait is 270 - 60 + 1 = 211 ms.
  if (blinks_) wait = pacing::kBlinkNs - now % pacing::kBlinkNs + kMs;
  if (noticeUntil_ != 0) wait = std::min(wait, noticeUntil_ - now + kMs);
  // An overdue notice makes the wait negative; the floor of 1 ms keeps it positive.
  return std::max(kMs, wait);
}

void Presentation::maybePresent(std::int64_t now, bool force) {
  const bool changed = platform_->clock.outputs() != shownOutputs_ || dirty_ ||
                       (blinks_ && pacing::blinkOn(now) != shownBlink_) ||
                       overlayText() != shownOverlay_;
  // due() restarts its period whenever it returns true, so it is asked only when there is
  // something to show; a forced picture that comes early leaves the period as it was.
  if (changed && (present_.due(now) || force)) present(now);
}

std::string Presentation::overlayText() const {
  if (paused_) return kPausedWord;
  return screenNotice_;
}

namespace {

// The text screen changes by itself when a character blinks or the cursor is shown.
bool hasBlink(const Display& d) {
  if (d.mode != ScreenMode::kText) return false;
  if (d.cursorVisible) return true;
  for (int r = 0; r < Display::kRows; ++r) {
    for (int c = 0; c < d.width; ++c) {
      if (d.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)].fg >= 16) return true;
    }
  }
  return false;
}

}  // namespace

void Presentation::present(std::int64_t now) {
  const Display& d = platform_->screen.display();
  const bool blink = pacing::blinkOn(now);
  Image image = render(d, platform_->screen.font(), blink);
  drawTextCursor(image, d, blink);
  // Stored even when empty, so that maybePresent sees a later overlay appear or go.
  shownOverlay_ = overlayText();
  if (!shownOverlay_.empty()) drawOverlay(image, platform_->screen.font(), shownOverlay_);
  window_.show(std::move(image));
  shownOutputs_ = platform_->clock.outputs();
  shownBlink_ = blink;
  dirty_ = false;
  blinks_ = hasBlink(d);
}

// For PAUSED on a picture 320 wide: the text is 48 wide, the box 56 by 16 at x 132, y 4, and the
// first glyph starts at 136, 8.
void drawOverlay(Image& image, const Font& font, const std::string& text) {
  constexpr int kGlyph = 8, kMargin = 4;
  const int textW = static_cast<int>(text.size()) * kGlyph;
  const int boxW = std::min(image.width, textW + 2 * kMargin);
  const int boxH = std::min(image.height, kGlyph + 2 * kMargin);
  const int x0 = (image.width - boxW) / 2, y0 = kMargin;
  auto put = [&](int x, int y, std::uint8_t v) {
    // Text wider than the picture gives a negative tx, so both its ends are cut off here.
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
              static_cast<std::size_t>(x)) *
             3;
    image.rgb[i] = image.rgb[i + 1] = image.rgb[i + 2] = v;
  };
  for (int y = y0; y < y0 + boxH; ++y) {
    for (int x = x0; x < x0 + boxW; ++x) put(x, y, 0);
  }
  const int tx = (image.width - textW) / 2, ty = y0 + kMargin;
  for (std::size_t c = 0; c < text.size(); ++c) {
    // Through an unsigned byte, as a plain char above 127 may be negative.
    const auto code = static_cast<std::uint8_t>(text[c]);
    for (int y = 0; y < kGlyph; ++y) {
      for (int x = 0; x < kGlyph; ++x) {
        if (font.pixel(code, x, y)) put(tx + static_cast<int>(c) * kGlyph + x, ty + y, 255);
      }
    }
  }
}

}  // namespace skyward
