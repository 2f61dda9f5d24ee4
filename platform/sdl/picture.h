// The picture's shape in the window: 4:3 as the machine's monitor showed both the 320 and the 640
// pixel wide screens (or square pixels), the window's size, the picture's place in it, and the
// enlargement by whole pixels that comes before the last smooth step.
#pragma once

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/render.h"
#include "platform/sdl/pacing.h"

namespace skyward::picture {

enum class Aspect { kFourThree, kSquare };

inline std::optional<Aspect> aspectNamed(std::string_view name) {
  if (name == "4:3") return Aspect::kFourThree;
  if (name == "square") return Aspect::kSquare;
  return std::nullopt;
}

struct Size {
  int w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

// The picture's width to height: 4 to 3, or 320 to 200 (8 to 5) with square pixels.
struct Ratio {
  int w, h;
};
inline Ratio ratioOf(Aspect a) {
  return a == Aspect::kFourThree ? Ratio{4, 3} : Ratio{8, 5};
}

// One screen at `scale` window pixels per screen pixel across: 4:3 makes each pixel 1.2 times
// as tall as it is wide.
inline Size screenAt(int scale, Aspect a) {
  Ratio r = ratioOf(a);
  return {pacing::kScreenWidth * scale, pacing::kScreenWidth * scale * r.h / r.w};
}

// The largest picture of the aspect that fits w by h.
inline Size largestFitting(int w, int h, Aspect a) {
  Ratio r = ratioOf(a);
  Size s{w, w * r.h / r.w};
  if (s.h > h) s = {h * r.w / r.h, h};
  return {std::max(1, s.w), std::max(1, s.h)};
}

// The window at the start. A scale asked for that does not fit the desktop gives the largest whole
// scale that does (at least 1), and `shrunk` says so; without one, three times the screen, or the
// largest picture that fits when that is too big.
struct Start {
  Size size;
  int scale = 0;  // the whole scale used; 0 when the size is not a whole scale
  bool shrunk = false;
};
inline Start startSize(std::optional<int> scale, Aspect a, std::optional<Size> desktop) {
  constexpr int kDefaultScale = 3;
  auto fits = [&](Size s) { return !desktop || (s.w <= desktop->w && s.h <= desktop->h); };
  if (scale) {
    int s = std::max(1, *scale);
    while (s > 1 && !fits(screenAt(s, a))) --s;
    return {screenAt(s, a), s, s != *scale};
  }
  Size want = screenAt(kDefaultScale, a);
  if (fits(want)) return {want, kDefaultScale, false};
  Size fit = largestFitting(desktop->w, desktop->h, a);
  Size one = screenAt(1, a);
  if (fit.w < one.w) return {one, 1, false};
  return {fit, 0, false};
}

// The picture's place in a window of w by h: the largest of the aspect that fits, centred, black
// around it. A window smaller than one screen still shows one screen, clipped.
inline pacing::Rect place(int w, int h, Aspect a) {
  Size one = screenAt(1, a);
  Size s = largestFitting(w, h, a);
  if (s.w < one.w) s = one;
  return {(w - s.w) / 2, (h - s.h) / 2, s.w, s.h};
}

// How an image reaches its place: first enlarged by whole factors (each image pixel becomes a
// block of kx by ky, no blur), then, unless that already fills the place exactly, smoothly
// stretched the last fraction, so that edges stay sharp at any size.
struct Steps {
  int kx = 1, ky = 1;
  bool smooth = false;
  bool operator==(const Steps&) const = default;
};
inline Steps stepsFor(int imageW, int imageH, const pacing::Rect& place) {
  Steps s;
  s.kx = std::max(1, place.w / imageW);
  s.ky = std::max(1, place.h / imageH);
  s.smooth = s.kx * imageW != place.w || s.ky * imageH != place.h;
  return s;
}

// The image with each pixel repeated kx times across and ky times down.
inline Image enlarge(const Image& in, int kx, int ky) {
  if (kx == 1 && ky == 1) return in;
  Image out;
  out.width = in.width * kx;
  out.height = in.height * ky;
  out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
  const auto rowBytes = static_cast<std::size_t>(out.width) * 3;
  for (int y = 0; y < in.height; ++y) {
    std::uint8_t* row = out.rgb.data() + static_cast<std::size_t>(y * ky) * rowBytes;
    const std::uint8_t* src = in.rgb.data() + static_cast<std::size_t>(y * in.width) * 3;
    for (int x = 0; x < in.width; ++x) {
      for (int i = 0; i < kx; ++i) std::copy_n(src + x * 3, 3, row + (x * kx + i) * 3);
    }
    for (int i = 1; i < ky; ++i) std::copy_n(row, rowBytes, row + i * rowBytes);
  }
  return out;
}

}  // namespace skyward::picture
