// The picture's shape in the window: 4:3 as the machine's monitor showed both the 320 and the 640
// pixel wide screens (or square pixels), the window's size, the picture's place in it, and the
// enlargement by whole pixels that comes before the last smooth step.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "hosts/live/pacing.h"
#include "platform/render.h"

namespace skyward::picture {

enum class Aspect { kFourThree, kSquare };

inline std::optional<Aspect> aspectNamed(std::string_view name) {
  if (name == "4:3") return Aspect::kFourThree;
  if (name == "square") return Aspect::kSquare;
  return std::nullopt;
}

inline constexpr int kScreenWidth = 320;  // pixels across, as the picture is placed

struct Size {
  int w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

// A box of the window's pixels: where the picture lies, or a part of it to paint again.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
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
  return {kScreenWidth * scale, kScreenWidth * scale * r.h / r.w};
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
inline picture::Rect place(int w, int h, Aspect a) {
  Size one = screenAt(1, a);
  Size s = largestFitting(w, h, a);
  if (s.w < one.w) s = one;
  return {(w - s.w) / 2, (h - s.h) / 2, s.w, s.h};
}

// Sharp at any size: along each axis an image pixel first becomes a whole number k of pixels
// (no blur), k the smallest that reaches the output's size, and the enlargement is then brought
// down to that size smoothly; so only the output pixels on the border between two image pixels
// mix their colours, and where the size is a whole multiple nothing is mixed. Axis holds, for
// each output pixel, the two image pixels it takes and the weight of the second in 256ths.
struct Axis {
  std::vector<int> first, second;
  std::vector<int> weight;
};
inline Axis axisFor(int imagePixels, int outputPixels) {
  Axis a;
  const auto n = static_cast<std::size_t>(std::max(0, outputPixels));
  a.first.resize(n);
  a.second.resize(n);
  a.weight.resize(n);
  const int in = std::max(1, imagePixels);
  const std::int64_t k = std::max(1, (outputPixels + in - 1) / in);
  const std::int64_t m = k * imagePixels;  // the whole-pixel enlargement
  for (std::size_t o = 0; o < n; ++o) {
    // The output pixel's centre on the enlargement, in 256ths of its pixels: (o + 1/2) m / N - 1/2.
    std::int64_t c = ((2 * static_cast<std::int64_t>(o) + 1) * m * 256) / (2 * outputPixels) - 128;
    std::int64_t i = c >= 0 ? c / 256 : -1;
    std::int64_t f = c - i * 256;
    std::int64_t i0 = std::clamp<std::int64_t>(i, 0, m - 1);
    std::int64_t i1 = std::clamp<std::int64_t>(i + 1, 0, m - 1);
    a.first[o] = static_cast<int>(i0 / k);
    a.second[o] = static_cast<int>(i1 / k);
    a.weight[o] = a.first[o] == a.second[o] ? 0 : static_cast<int>(f);
  }
  return a;
}

// Where each colour goes in a 32-bit output pixel.
struct PixelLayout {
  int red = 16, green = 8, blue = 0;
};

// Paints the output pixels of `region` (window coordinates, inside `place`) of the image placed
// at `place`, into a buffer of 32-bit pixels `pitch` pixels a row.
inline void paint(const Image& image, const picture::Rect& place, const Axis& ax, const Axis& ay,
                  const picture::Rect& region, PixelLayout layout, std::uint32_t* out, int pitch) {
  auto at = [&](int x, int y) {
    return image.rgb.data() + (static_cast<std::size_t>(y) * image.width + x) * 3;
  };
  for (int y = region.y; y < region.y + region.h; ++y) {
    const auto oy = static_cast<std::size_t>(y - place.y);
    const int y0 = ay.first[oy], y1 = ay.second[oy], wy = ay.weight[oy];
    std::uint32_t* row = out + static_cast<std::ptrdiff_t>(y) * pitch;
    for (int x = region.x; x < region.x + region.w; ++x) {
      const auto ox = static_cast<std::size_t>(x - place.x);
      const int x0 = ax.first[ox], x1 = ax.second[ox], wx = ax.weight[ox];
      std::uint32_t v = 0;
      const int shifts[3] = {layout.red, layout.green, layout.blue};
      const std::uint8_t *a = at(x0, y0), *b = at(x1, y0), *c = at(x0, y1), *d = at(x1, y1);
      for (int ch = 0; ch < 3; ++ch) {
        int top = a[ch] * (256 - wx) + b[ch] * wx;
        int bottom = c[ch] * (256 - wx) + d[ch] * wx;
        int value = (top * (256 - wy) + bottom * wy + (1 << 15)) >> 16;
        v |= static_cast<std::uint32_t>(value) << shifts[ch];
      }
      row[x] = v;
    }
  }
}

// The output pixels that an image pixel's change reaches: those taking it on either side.
inline picture::Rect reach(const Axis& ax, const Axis& ay, const picture::Rect& place,
                           const picture::Rect& changed) {
  auto span = [](const Axis& a, int from, int to, int& lo, int& hi) {
    lo = -1;
    hi = -1;
    for (std::size_t o = 0; o < a.first.size(); ++o) {
      bool takes = (a.first[o] >= from && a.first[o] < to) ||
                   (a.weight[o] > 0 && a.second[o] >= from && a.second[o] < to);
      if (!takes) continue;
      if (lo < 0) lo = static_cast<int>(o);
      hi = static_cast<int>(o) + 1;
    }
  };
  int x0, x1, y0, y1;
  span(ax, changed.x, changed.x + changed.w, x0, x1);
  span(ay, changed.y, changed.y + changed.h, y0, y1);
  if (x0 < 0 || y0 < 0) return {};
  return {place.x + x0, place.y + y0, x1 - x0, y1 - y0};
}

// What changed from one image to the next of the same size: for each band of 8 rows where
// anything did, the columns from its first change to its last.
inline std::vector<picture::Rect> changes(const Image& before, const Image& after) {
  std::vector<picture::Rect> out;
  if (before.width != after.width || before.height != after.height ||
      before.rgb.size() != after.rgb.size()) {
    out.push_back({0, 0, after.width, after.height});
    return out;
  }
  constexpr int kBand = 8;
  for (int top = 0; top < after.height; top += kBand) {
    int lo = after.width, hi = -1;
    const int bottom = std::min(after.height, top + kBand);
    for (int y = top; y < bottom; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * after.width * 3;
      for (int x = 0; x < after.width; ++x) {
        const std::size_t i = row + static_cast<std::size_t>(x) * 3;
        if (before.rgb[i] != after.rgb[i] || before.rgb[i + 1] != after.rgb[i + 1] ||
            before.rgb[i + 2] != after.rgb[i + 2]) {
          lo = std::min(lo, x);
          hi = std::max(hi, x);
        }
      }
    }
    if (hi >= 0) out.push_back({lo, top, hi - lo + 1, bottom - top});
  }
  return out;
}

}  // namespace skyward::picture
