// The fast drawing paths against the plain ones they replaced: sprites, circles, fills and the
// rounding of numbers give the same pixels, the same cost and the same stops, over many random
// cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/costs.h"
#include "platform/error.h"
#include "platform/types.h"
#include "testing/draw_fixture.h"

namespace skyward {
namespace {

using drawtest::Bench;
using Pixels = decltype(Display::pixels);

// The last column and row, 319 and 199 on a 320 by 200 screen; both are valid positions, so
// comparisons with them use <= and >.
constexpr int kMaxX = Display::kWidth - 1, kMaxY = Display::kHeight - 1;

bool onScreen(int x, int y) {
  return x >= 0 && x <= kMaxX && y >= 0 && y <= kMaxY;
}
// Takes the column first although the array is indexed by row first. Nothing is checked here:
// callers must pass a position on the screen.
std::uint8_t& pixel(Pixels& px, int x, int y) {
  return px[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
}

// The plain versions, a pixel at a time; each returns the cost it charges.

Cycles plainPutSprite(Pixels& px, int x, int y, const std::vector<std::uint8_t>& buffer,
                      int action) {
  // The header holds two 16-bit numbers, low byte first: the width in bits at two bits a pixel,
  // then the height in rows. Bytes 10, 0 mean 5 pixels.
  int w = (buffer[0] | buffer[1] << 8) / 2, h = buffer[2] | buffer[3] << 8;
  // Rows start on a byte boundary, so 5 pixels take (5 + 3) / 4 = 2 bytes. The first row follows
  // the 4 header bytes.
  std::size_t rowBytes = static_cast<std::size_t>((w + 3) / 4), at = 4;
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      // The leftmost pixel sits in the top two bits of its byte: column 5 is read from the row's
      // second byte, shifted right by 4.
      int v = (buffer[at + static_cast<std::size_t>(col / 4)] >> (6 - 2 * (col % 4))) & 3;
      int old = pixel(px, x + col, y + row);
      int out = 0;
      switch (action) {
        case -1:
          out = old ^ v;
          break;
        case 0:
          out = v;
          break;
        case 1:
          out = 3 - v;
          break;
        case 2:
          out = old | v;
          break;
        default:
          out = old & v;
          break;
      }
      pixel(px, x + col, y + row) = static_cast<std::uint8_t>(out);
    }
    at += rowBytes;
  }
  // The charge depends on the area alone; a pixel left unchanged by the action costs as much as a
  // changed one.
  return costs::cost(costs::kSpriteUs + costs::kSpritePixelUs * w * h);
}

Cycles plainCircle(Pixels& px, int x, int y, int r, int c) {
  // Counts writes, not distinct pixels. Radius 1 reaches the eight-point step twice, so a circle
  // wholly on the screen is charged for 16 writes though it lights 4 pixels.
  long pixels = 0;
  auto point = [&](int qx, int qy) {
    if (!onScreen(qx, qy)) return;
    pixel(px, qx, qy) = static_cast<std::uint8_t>(c);
    ++pixels;
  };
  // Steps go in half pixels, so X starts at twice the radius. e holds X*X + Y*Y - 4*r*r: raising Y
  // adds 2Y - 1 and lowering X takes off 2X - 1, which avoids multiplying or taking roots.
  int X = 2 * r, Y = 0, e = 0;
  for (;;) {
    if (Y % 2 == 0) {
      int p = (X + 1) / 2, q = Y / 2;
      // Vertical offsets shrink to 213/256, rounded by the added 128: 11 becomes 2471 / 256 = 9.
      // Horizontal offsets stay as they are.
      int pv = (213 * p + 128) / 256, qv = (213 * q + 128) / 256;
      for (int sx : {1, -1}) {
        for (int sy : {1, -1}) {
          point(x + sx * p, y + sy * qv);
          point(x + sx * q, y + sy * pv);
        }
      }
      // Tested after plotting, so the points where the two arcs meet are drawn too. Radius 0 ends
      // here at once, having written the centre eight times.
      if (Y >= X) break;
    }
    ++Y;
    e += 2 * Y - 1;
    if (e >= 0) {
      e -= 2 * X - 1;
      --X;
    }
  }
  // The fixed part and the pixel part are converted separately and then added. The tests compare
  // cycles for equality, so the split matters wherever the conversion rounds.
  return costs::cost(costs::kCircleUs) + costs::cost(costs::kPixelUs * static_cast<double>(pixels));
}

Cycles plainLine(Pixels& px, int fromX, int fromY, int toX, int toY, int c) {
  int x = std::clamp(fromX, 0, kMaxX), y = std::clamp(fromY, 0, kMaxY);
  int x1 = std::clamp(toX, 0, kMaxX), y1 = std::clamp(toY, 0, kMaxY);
  int dx = std::abs(x1 - x), dy = std::abs(y1 - y);
  int sx = (x1 > x) - (x1 < x), sy = (y1 > y) - (y1 < y);
  bool yMajor = dy >= dx;
  int major = yMajor ? dy : dx, minor = yMajor ? dx : dy;
  int e = major / 2;
  for (int i = 0; i <= major; ++i) {
    pixel(px, x, y) = static_cast<std::uint8_t>(c);
    e += minor;
    if (e >= major) {
      e -= major;
      (yMajor ? x : y) += yMajor ? sx : sy;
    }
    (yMajor ? y : x) += yMajor ? sy : sx;
  }
  return costs::cost(costs::kLineUs) + costs::cost(costs::kPixelUs * (major + 1));
}

// The cost is filled in even when the fill ran out of memory, as the work done up to that point is
// charged.
struct PlainFill {
  Cycles cost = 0;
  bool outOfMemory = false;
};

PlainFill plainFloodFill(Pixels& px, int x, int y, int p, int b, std::size_t store) {
  // Marks pixels already filled. When the paint differs from the border, a painted pixel still
  // looks open by its colour, and without these marks the fill would never end.
  std::vector<bool> painted(static_cast<std::size_t>(Display::kWidth) * Display::kHeight);
  auto open = [&](int qx, int qy) {
    return pixel(px, qx, qy) != b &&
           !painted[static_cast<std::size_t>(qy) * Display::kWidth + static_cast<std::size_t>(qx)];
  };
  long runs = 0, pixels = 0;
  PlainFill result;
  struct Run {
    int y, x1, x2;
  };
  // Used as a stack: the run queued last is scanned first. The order decides how many runs are
  // pending at once, and so where a small store overflows and what is painted by then.
  std::vector<Run> pending;
  // A row off the screen counts as success without taking a place. False means that the store is
  // full and the run was not added.
  auto push = [&](int qy, int x1, int x2) {
    if (qy < 0 || qy > kMaxY) return true;
    if (pending.size() >= store) return false;
    pending.push_back({qy, x1, x2});
    return true;
  };
  // Expects an open pixel. It widens to both sides until a closed pixel or the screen edge, paints
  // the stretch, and queues the same columns in the rows above and below.
  auto fillRun = [&](int qx, int qy) {
    int left = qx, right = qx;
    while (left > 0 && open(left - 1, qy)) --left;
    while (right < kMaxX && open(right + 1, qy)) ++right;
    for (int col = left; col <= right; ++col) {
      pixel(px, col, qy) = static_cast<std::uint8_t>(p);
      painted[static_cast<std::size_t>(qy) * Display::kWidth + static_cast<std::size_t>(col)] =
          true;
    }
    ++runs;
    pixels += right - left + 1;
    // The row above goes in first, so the row below is taken out first. If the first push fails,
    // the second is not tried.
    return push(qy - 1, left, right) && push(qy + 1, left, right);
  };
  int sx = std::clamp(x, 0, kMaxX), sy = std::clamp(y, 0, kMaxY);
  bool ok = true;
  if (pixel(px, sx, sy) != b) {
    ok = fillRun(sx, sy);
    while (ok && !pending.empty()) {
      Run run = pending.back();
      pending.pop_back();
      // One queued run may cover several open stretches, split by border pixels. After fillRun the
      // columns just painted are closed, so the scan passes over them. The row that queued this
      // run is queued again from here, found painted, and adds nothing.
      for (int col = run.x1; ok && col <= run.x2; ++col) {
        if (open(col, run.y)) ok = fillRun(col, run.y);
      }
    }
  }
  result.outOfMemory = !ok;
  result.cost = costs::cost(costs::kFloodFillUs + costs::kFloodRunUs * static_cast<double>(runs)) +
                costs::cost(costs::kPixelUs * static_cast<double>(pixels));
  return result;
}

// A screen of random shapes: noise, boxes, and lines of each value, so that fills meet borders
// of every kind and sprites meet every old value.
void scribble(Bench& b, std::mt19937& rng) {
  std::uniform_int_distribution<int> value(0, 3), x(0, kMaxX), y(0, kMaxY);
  const int kind = static_cast<int>(rng() % 3);
  b.edit([&](Display& d) {
    for (auto& row : d.pixels) row.fill(0);
    if (kind == 0) {
      for (auto& row : d.pixels) {
        for (auto& v : row) v = static_cast<std::uint8_t>(rng() % 7 == 0 ? value(rng) : 0);
      }
    }
  });
  for (int i = 0, n = static_cast<int>(rng() % 40); i < n; ++i) {
    b.screen.moveTo(x(rng), y(rng));
    if (kind == 1 && i % 4 == 0) {
      b.screen.fillBox(x(rng), y(rng), value(rng));
    } else {
      b.screen.lineTo(x(rng), y(rng), value(rng));
    }
  }
}

TEST(DrawingSame, SpritesCombineAsPixelByPixel) {
  std::mt19937 rng(17);
  for (int round = 0; round < 3000; ++round) {
    Bench b;
    scribble(b, rng);
    const int w = 1 + static_cast<int>(rng() % (round % 5 == 0 ? 320 : 40));
    const int h = 1 + static_cast<int>(rng() % (round % 7 == 0 ? 200 : 30));
    std::vector<std::uint8_t> sprite(4 + static_cast<std::size_t>(h * ((w + 3) / 4)));
    sprite[0] = static_cast<std::uint8_t>((2 * w) & 0xFF);
    sprite[1] = static_cast<std::uint8_t>((2 * w) >> 8);
    sprite[2] = static_cast<std::uint8_t>(h);
    sprite[3] = static_cast<std::uint8_t>(h >> 8);
    for (std::size_t i = 4; i < sprite.size(); ++i) sprite[i] = static_cast<std::uint8_t>(rng());
    int x = static_cast<int>(rng() % static_cast<unsigned>(Display::kWidth - w + 1));
    int y = static_cast<int>(rng() % static_cast<unsigned>(Display::kHeight - h + 1));
    // Every third one against the right edge, half of those in the bottom row too: the last word
    // of a row is combined in part, and at the screen's end a pixel at a time.
    if (round % 3 == 0) x = Display::kWidth - w;
    if (round % 6 == 0) y = Display::kHeight - h;
    const int action = static_cast<int>(rng() % 5) - 1;
    Pixels expected = b.d().pixels;
    const Cycles cost = plainPutSprite(expected, x, y, sprite, action);
    const Cycles before = b.clock.now();
    b.screen.putSprite(x, y, sprite, action);
    ASSERT_EQ(b.d().pixels, expected) << "round " << round << ": " << w << "x" << h << " at " << x
                                      << "," << y << " action " << action;
    ASSERT_EQ(b.clock.now() - before, cost) << "round " << round;
  }
}

// One screen for all rounds, and a few sprite buffers put again and again, some of them changed
// in place between puts (one byte, or only the padding of a row) and some of the same size as
// another: the screen's memory of the last sprite must never stand for different bytes.
TEST(DrawingSame, SpritesPutAgainOrChangedInPlaceCombineAsPixelByPixel) {
  std::mt19937 rng(23);
  Bench b;
  scribble(b, rng);
  Pixels expected = b.d().pixels;
  struct Shape {
    int w, h;
  };
  // 21x21 as the sights, odd and whole-word widths, the widest and tallest the memory holds, and
  // two that it cannot hold.
  const Shape shapes[] = {{21, 21}, {21, 21}, {5, 3},   {8, 8},
                          {16, 1},  {63, 32}, {64, 32}, {320, 2}};
  std::vector<std::vector<std::uint8_t>> sprites;
  for (const Shape& s : shapes) {
    std::vector<std::uint8_t> sprite(4 + static_cast<std::size_t>(s.h * ((s.w + 3) / 4)));
    sprite[0] = static_cast<std::uint8_t>((2 * s.w) & 0xFF);
    sprite[1] = static_cast<std::uint8_t>((2 * s.w) >> 8);
    sprite[2] = static_cast<std::uint8_t>(s.h);
    for (std::size_t i = 4; i < sprite.size(); ++i) sprite[i] = static_cast<std::uint8_t>(rng());
    sprites.push_back(std::move(sprite));
  }
  for (int round = 0; round < 4000; ++round) {
    const auto which = static_cast<std::size_t>(round % 5 == 0 ? rng() % sprites.size() : 0);
    std::vector<std::uint8_t>& sprite = sprites[which];
    const Shape s = shapes[which];
    if (rng() % 3 == 0) {  // a byte changed in place, often the last of a row (its padding)
      const std::size_t stride = static_cast<std::size_t>((s.w + 3) / 4);
      const std::size_t at = rng() % 2 == 0
                                 ? 4 + (rng() % static_cast<unsigned>(s.h)) * stride + stride - 1
                                 : 4 + rng() % (sprite.size() - 4);
      sprite[at] = static_cast<std::uint8_t>(sprite[at] ^ (1u << (rng() % 8)));
    }
    int x = static_cast<int>(rng() % static_cast<unsigned>(Display::kWidth - s.w + 1));
    int y = static_cast<int>(rng() % static_cast<unsigned>(Display::kHeight - s.h + 1));
    if (round % 4 == 0) x = Display::kWidth - s.w;
    if (round % 8 == 0) y = Display::kHeight - s.h;
    const int action = round % 2 == 0 ? -1 : static_cast<int>(rng() % 5) - 1;
    const Cycles cost = plainPutSprite(expected, x, y, sprite, action);
    const Cycles before = b.clock.now();
    b.screen.putSprite(x, y, sprite, action);
    ASSERT_EQ(b.d().pixels, expected) << "round " << round << ": " << s.w << "x" << s.h << " at "
                                      << x << "," << y << " action " << action;
    ASSERT_EQ(b.clock.now() - before, cost) << "round " << round;
  }
}

// Lines of every slope and direction, rows and columns, single points, ends off the screen and
// on its edges and corners.
TEST(DrawingSame, LinesSetThePixelsOfThePlainSteps) {
  std::mt19937 rng(41);
  std::uniform_int_distribution<int> coord(-40, 360);
  const int edges[] = {0, 1, 198, 199, 318, 319};
  Bench b;
  for (int round = 0; round < 20000; ++round) {
    int x0 = coord(rng), y0 = coord(rng) / 2 + 10, x1 = coord(rng), y1 = coord(rng) / 2 + 10;
    switch (round % 5) {
      case 0:
        y1 = y0;  // a row
        break;
      case 1:
        x1 = x0;  // a column
        break;
      case 2:
        x0 = edges[rng() % 6], y0 = edges[rng() % 4], x1 = edges[rng() % 6], y1 = edges[rng() % 4];
        break;
      default:
        break;
    }
    const int c = static_cast<int>(rng() % 4);
    b.screen.moveTo(x0, y0);
    Pixels expected = b.d().pixels;
    const Cycles cost = plainLine(expected, x0, y0, x1, y1, c);
    const Cycles before = b.clock.now();
    b.screen.lineTo(x1, y1, c);
    ASSERT_EQ(b.d().pixels, expected) << x0 << "," << y0 << " to " << x1 << "," << y1;
    ASSERT_EQ(b.clock.now() - before, cost) << x0 << "," << y0 << " to " << x1 << "," << y1;
  }
}

TEST(DrawingSame, CirclesSetThePointsOfThePlainSteps) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> place(-120, 440), radius(0, 60);
  for (int round = 0; round < 20000; ++round) {
    Bench b;
    const int x = place(rng), y = place(rng) / 2, c = static_cast<int>(rng() % 4);
    // One round in ten takes a radius up to 399, where much or all of the outline lies off the
    // screen.
    const int r = round % 10 == 0 ? static_cast<int>(rng() % 400) : radius(rng);
    // Every circle on the screen, then many near its edges.
    Pixels expected = b.d().pixels;
    const Cycles cost = plainCircle(expected, x, y, r, c);
    const Cycles before = b.clock.now();
    b.screen.circle(x, y, r, c);
    ASSERT_EQ(b.d().pixels, expected) << x << "," << y << " r " << r;
    ASSERT_EQ(b.clock.now() - before, cost) << x << "," << y << " r " << r;
  }
}

// Every tabled radius at the corners and edges of the screen where the circle just fits, and one
// pixel further in, over random pixels: the words that set its points keep every other byte, and
// near the end of the screen's memory the points are set one by one.
TEST(DrawingSame, CirclesAtTheEdgesKeepThePixelsBesideTheirPoints) {
  std::mt19937 rng(29);
  for (int r = 0; r <= 44; ++r) {
    const int rv = (213 * r + 128) / 256;
    for (int x : {r, r + 1, Display::kWidth / 2, kMaxX - r - 1, kMaxX - r}) {
      for (int y : {rv, rv + 1, Display::kHeight / 2, kMaxY - rv - 1, kMaxY - rv}) {
        Bench b;
        b.edit([&](Display& d) {
          for (auto& row : d.pixels) {
            for (auto& v : row) v = static_cast<std::uint8_t>(rng() % 4);
          }
        });
        const int c = static_cast<int>(rng() % 4);
        Pixels expected = b.d().pixels;
        const Cycles cost = plainCircle(expected, x, y, r, c);
        const Cycles before = b.clock.now();
        b.screen.circle(x, y, r, c);
        ASSERT_EQ(b.d().pixels, expected) << x << "," << y << " r " << r << " colour " << c;
        ASSERT_EQ(b.clock.now() - before, cost) << x << "," << y << " r " << r;
      }
    }
  }
}

TEST(DrawingSame, FillsPaintAndChargeAsTheBitByBitFill) {
  std::mt19937 rng(29);
  int stops = 0;
  for (int round = 0; round < 1500; ++round) {
    Bench b;
    scribble(b, rng);
    const std::size_t store = round % 4 == 0 ? 1 + rng() % 60 : Screen::kFloodStore;
    b.screen.setFloodStore(store);
    const int x = static_cast<int>(rng() % 340) - 10, y = static_cast<int>(rng() % 220) - 10;
    const int paint = static_cast<int>(rng() % 4);
    const int border = rng() % 3 == 0 ? -1 : static_cast<int>(rng() % 4);
    Pixels expected = b.d().pixels;
    const PlainFill plain =
        plainFloodFill(expected, x, y, paint, border == -1 ? paint : border, store);
    const Cycles before = b.clock.now();
    bool outOfMemory = false;
    try {
      b.screen.floodFill(x, y, paint, border);
    } catch (const StopError& e) {
      outOfMemory = std::string(e.what()) == kOutOfMemory;
    }
    stops += outOfMemory;
    ASSERT_EQ(outOfMemory, plain.outOfMemory) << "round " << round;
    ASSERT_EQ(b.d().pixels, expected) << "round " << round;
    ASSERT_EQ(b.clock.now() - before, plain.cost) << "round " << round;
  }
  EXPECT_GT(stops, 10);  // the small stores were reached
}

// Puts and circles whose pixels wait until something looks: the same operations on two screens,
// one looked at after every call (so nothing waits there) and one only now and then, or read by
// a capture, a fill, a line or text. Sights erased and drawn again at one corner, ground bursts
// (the same radii and colours again and again, and their words near the end of the screen's
// memory), rows of other circles of one centre, and other drawing between them.
TEST(DrawingSame, DrawingHeldBackIsWhatTheCallsDrewInTurn) {
  std::mt19937 rng(31);
  std::vector<std::pair<int, int>> burst;  // radius and colour of each circle of a ground burst
  for (int r = 6; r <= 36; ++r) {
    if (r < 30) burst.emplace_back(r, 2);
    burst.emplace_back(r - 5, 0);
  }
  auto spriteOf = [&](int w, int h) {
    std::vector<std::uint8_t> sprite(4 + static_cast<std::size_t>(h * ((w + 3) / 4)));
    sprite[0] = static_cast<std::uint8_t>(2 * w);
    sprite[2] = static_cast<std::uint8_t>(h);
    for (std::size_t i = 4; i < sprite.size(); ++i) sprite[i] = static_cast<std::uint8_t>(rng());
    return sprite;
  };
  const std::vector<std::uint8_t> sights = spriteOf(21, 21), other = spriteOf(13, 7);
  for (int round = 0; round < 300; ++round) {
    Bench held, seen;
    auto both = [&](auto call) {
      call(held.screen);
      call(seen.screen);
      (void)seen.d();
      ASSERT_EQ(held.clock.now(), seen.clock.now());
    };
    const int kind = static_cast<int>(rng() % 3);
    held.edit([&](Display& d) {
      for (auto& row : d.pixels) {
        for (auto& v : row) v = static_cast<std::uint8_t>(kind == 0 ? 0 : rng() % 4);
      }
    });
    seen.screen.load(held.d());
    held.screen.setFloodStore(std::size_t{1} << 20);  // fills over noise need many runs
    seen.screen.setFloodStore(std::size_t{1} << 20);
    int sx = 0, sy = 0;
    std::vector<std::pair<int, int>> row;
    for (int op = 0; op < 60; ++op) {
      const int what = static_cast<int>(rng() % 10);
      if (what < 4) {  // the sights, mostly where they were
        if (rng() % 3 == 0) {
          sx = static_cast<int>(rng() % 300), sy = static_cast<int>(rng() % 180);
          if (rng() % 4 == 0) sx = kMaxX - 20, sy = kMaxY - 20;
        }
        const bool plain = rng() % 8 != 0;
        const int action = plain ? -1 : static_cast<int>(rng() % 5) - 1;
        const auto& sprite = plain || rng() % 2 == 0 ? sights : other;
        both([&](Screen& s) { s.putSprite(sx, sy, sprite, action); });
      } else if (what < 7) {  // a row of circles of one centre: a burst, or one made up or again
        if (rng() % 2 == 0) {
          row = burst;
        } else if (rng() % 2 == 0 || row.empty()) {
          row.resize(1 + rng() % 70);
          const unsigned radii = rng() % 2 == 0 ? 45 : 6;
          for (auto& [r, c] : row)
            r = static_cast<int>(rng() % radii), c = static_cast<int>(rng() % 4);
        }
        int most = 0;
        for (const auto& rc : row) most = std::max(most, rc.first);
        const int mostV = (213 * most + 128) / 256;
        int x = most + static_cast<int>(rng() % static_cast<unsigned>(Display::kWidth - 2 * most));
        int y =
            mostV + static_cast<int>(rng() % static_cast<unsigned>(Display::kHeight - 2 * mostV));
        if (rng() % 3 == 0) {  // against the end of the screen's memory
          x = kMaxX - most - static_cast<int>(rng() % 2);
          y = kMaxY - mostV - static_cast<int>(rng() % 2);
        }
        if (rng() % 8 == 0) x = static_cast<int>(rng() % 320);  // some off the screen
        for (const auto& [r, c] : row) both([&](Screen& s) { s.circle(x, y, r, c); });
      } else if (what == 7) {  // a capture reads the pixels
        std::vector<std::uint8_t> a(4 + 11 * 6), b(a.size());
        const int x = static_cast<int>(rng() % 300), y = static_cast<int>(rng() % 190);
        held.screen.getSprite(x, y, x + 20, y + 10, a);
        seen.screen.getSprite(x, y, x + 20, y + 10, b);
        ASSERT_EQ(a, b) << "round " << round << " op " << op;
      } else if (what == 8) {  // a line, a point, a fill or text over what waits
        const int x = static_cast<int>(rng() % 320), y = static_cast<int>(rng() % 200);
        const int c = static_cast<int>(rng() % 4);
        switch (rng() % 4) {
          case 0:
            both([&](Screen& s) { s.lineTo(x, y, c); });
            break;
          case 1:
            both([&](Screen& s) { s.plot(x, y, c); });
            break;
          case 2:
            both([&](Screen& s) { s.floodFill(x, y, c, (c + 1) % 4); });
            break;
          default:
            both([&](Screen& s) {
              s.locate(1 + y % 24, 1 + x % 38);
              s.printText("AB", false);
            });
        }
      } else {  // looked at
        ASSERT_EQ(held.d().pixels, seen.d().pixels) << "round " << round << " op " << op;
      }
    }
    ASSERT_EQ(held.d().pixels, seen.d().pixels) << "round " << round;
  }
}

// The same drawing after a clear of the whole screen, again and again, on screens of their own:
// the fills then paint what they painted the first time, without looking. Against a screen
// whose notes are ended before each fill (so that it fills by looking), with runs that differ
// in one line, that put a sprite before the last fill, or whose store is too small.
TEST(DrawingSame, FillsAfterTheSameDrawingPaintAsTheyDidBefore) {
  std::mt19937 rng(37);
  struct Op {
    int kind, x, y, a, b;
  };
  std::vector<Op> script;
  const std::vector<std::uint8_t> sprite = {10, 0, 2, 0, 0x1B, 0x2D, 0x36, 0x11};
  int stops = 0;
  for (int round = 0; round < 400; ++round) {
    if (round % 5 == 0) {
      script.clear();
      for (int i = 0, n = 5 + static_cast<int>(rng() % 40); i < n; ++i) {
        const int kind = static_cast<int>(rng() % 8);
        script.push_back({kind, static_cast<int>(rng() % 340) - 10,
                          static_cast<int>(rng() % 220) - 10, static_cast<int>(rng() % 4),
                          static_cast<int>(rng() % 40)});
      }
    }
    const int variant = round % 5;  // 0 and 1: as written; 2: a line moved; 3: a sprite; 4: small
    std::vector<Op> ops = script;
    if (variant == 2) ops[rng() % ops.size()] = {0, 5, 5, 3, 0};
    Bench held, looked;
    const std::size_t store = variant == 4 ? 1 + rng() % 8 : Screen::kFloodStore;
    for (Bench* b : {&held, &looked}) {
      b->screen.setFloodStore(store);
      b->screen.clearScreen();
    }
    for (std::size_t i = 0; i < ops.size(); ++i) {
      const Op& op = ops[i];
      if (variant == 3 && i + 2 == ops.size()) {
        for (Bench* b : {&held, &looked}) b->screen.putSprite(100, 100, sprite, 0);
      }
      std::optional<std::string> stopped[2];
      for (Bench* b : {&held, &looked}) {
        Screen& s = b->screen;
        switch (op.kind) {
          case 0:
          case 1:
          case 2:
            s.lineTo(op.x, op.y, op.a);
            break;
          case 3:
            s.plot(op.x, op.y, op.a);
            break;
          case 4:
            s.fillBox(op.x, op.y, op.a);
            break;
          case 5:
            s.circle(op.x, op.y / 2, op.b, op.a);
            break;
          default:
            if (b == &looked) b->edit([](Display&) {});  // ends its notes
            try {
              s.floodFill(op.x, op.y, op.a, op.b % 5 == 0 ? -1 : (op.a + 1 + op.b % 3) % 4);
            } catch (const StopError& e) {
              stopped[b == &looked] = e.what();
            }
        }
      }
      ASSERT_EQ(stopped[0], stopped[1]) << "round " << round << " op " << i;
      stops += stopped[0].has_value();
      ASSERT_EQ(held.clock.now(), looked.clock.now()) << "round " << round << " op " << i;
      ASSERT_EQ(held.d().pixels, looked.d().pixels) << "round " << round << " op " << i;
      if (stopped[0]) break;
    }
  }
  EXPECT_GT(stops, 0);  // the small stores were reached
}

// Every float of a few hundred exponents' worth of bit patterns, and every half-way point with
// its neighbours, rounds as std::lround does.
TEST(DrawingSame, RoundToIntIsTheLibrarysRounding) {
  // A failed ASSERT leaves just this lambda; the loops go on with the next value.
  auto check = [](float v) { ASSERT_EQ(roundToInt(v), static_cast<int>(std::lround(v))) << v; };
  // The counter has 64 bits so that it can pass 0xFFFFFFFF and end the loop; a 32-bit one would
  // wrap round.
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 997) {
    float v;
    auto b32 = static_cast<std::uint32_t>(bits);
    std::memcpy(&v, &b32, sizeof v);
    if (std::isnan(v)) continue;
    check(v);
  }
  for (int k = -70000; k <= 70000; ++k) {
    const float half = static_cast<float>(k) + 0.5f;
    check(half);
    // The neighbours catch rounding by adding 0.5 and cutting off: the float just below 0.5 plus
    // 0.5f gives 1, yet it must round to 0.
    check(std::nextafter(half, 1e9f));
    check(std::nextafter(half, -1e9f));
    check(static_cast<float>(k));
  }
  check(std::numeric_limits<float>::infinity());
  check(-std::numeric_limits<float>::max());
  check(std::numeric_limits<float>::quiet_NaN());
}

// Doubles of every exponent, halves and their neighbours, the largest and the special values
// round as std::lround, std::llround and std::round do (the latter to the same bits, the sign of
// zero too).
TEST(DrawingSame, RoundHalfAwayIsTheLibrarysRounding) {
  auto check = [](double v) {
    ASSERT_EQ(roundHalfAway(v), std::lround(v)) << v;
    ASSERT_EQ(roundHalfAway64(v), std::llround(v)) << v;
    const double a = roundWhole(v), b = std::round(v);
    // Two NaNs count as equal whatever their bits.
    ASSERT_TRUE(std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b))) << v;
  };
  std::mt19937_64 rng(3);
  for (int i = 0; i < 2000000; ++i) {
    const std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    check(v);
    // Random bit patterns rarely have a moderate exponent. Shifting by 0 to 63 bits and dividing
    // by 8 gives numbers of many sizes in eighths, with exact halves among them.
    check(static_cast<double>(static_cast<std::int64_t>(bits) >> (bits % 64)) / 8);
  }
  for (std::int64_t k = -100000; k <= 100000; ++k) {
    const double half = static_cast<double>(k) + 0.5;
    for (double v : {half, std::nextafter(half, 1e300), std::nextafter(half, -1e300),
                     static_cast<double>(k), static_cast<double>(k) + 0.3})
      check(v);
  }
  // Chosen at the limits: the neighbours of 0.5 towards zero, the last half below 2^52, where
  // doubles stop having fractions, and the values on either side of 2^63, the first that no longer
  // fits in 64 signed bits.
  for (double v :
       {0.0, -0.0, 0.49999999999999994, -0.49999999999999994, 4503599627370495.5,
        4503599627370496.0, 9223372036854774784.0, 9223372036854775808.0, -9223372036854775808.0,
        1e300, -1e300, std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    check(v);
}

}  // namespace
}  // namespace skyward
