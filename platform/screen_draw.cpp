// Drawing on the graphics screen: points, lines, boxes, circles, fills, captures and the turtle.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "platform/costs.h"
#include "platform/error.h"
#include "platform/ranges.h"
#include "platform/screen.h"

namespace skyward {
namespace {

constexpr int kMaxX = Display::kWidth - 1, kMaxY = Display::kHeight - 1;

void requireGraphics(const Display& d) {
  if (d.mode != ScreenMode::kGraphics) illegalFunctionCall();
}

// Coordinates are 16-bit numbers; anything wider cannot have been passed.
int coordinate(long v) {
  return static_cast<int>(requireIn(ranges::kCoordinate, v));
}

// A drawing colour: 0..3, or -1 for the default 3.
int drawingColor(int c) {
  if (requireIn(ranges::kDrawingColor, c) == -1) return 3;
  return c;
}

bool onScreen(int x, int y) {
  return x >= 0 && x <= kMaxX && y >= 0 && y <= kMaxY;
}
int clampX(int x) {
  return std::clamp(x, 0, kMaxX);
}
int clampY(int y) {
  return std::clamp(y, 0, kMaxY);
}

void set(Display& d, int x, int y, int c) {
  d.pixels[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(c);
}
int get(const Display& d, int x, int y) {
  return d.pixels[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
}

int sign(int v) {
  return (v > 0) - (v < 0);
}

// The line between two points, both ends first brought onto the screen one coordinate at a time;
// returns the number of pixels set (the major difference plus one).
int drawLine(Display& d, int fromX, int fromY, int toX, int toY, int c) {
  int x = clampX(fromX), y = clampY(fromY);
  int x1 = clampX(toX), y1 = clampY(toY);
  int dx = std::abs(x1 - x), dy = std::abs(y1 - y);
  int sx = sign(x1 - x), sy = sign(y1 - y);
  bool yMajor = dy >= dx;
  int major = yMajor ? dy : dx, minor = yMajor ? dx : dy;
  int e = major / 2;
  for (int i = 0; i <= major; ++i) {
    set(d, x, y, c);
    e += minor;
    if (e >= major) {
      e -= major;
      if (yMajor)
        x += sx;
      else
        y += sy;
    }
    if (yMajor)
      y += sy;
    else
      x += sx;
  }
  return major + 1;
}

Cycles pixelCost(long pixels) {
  return costs::cost(costs::kPixelUs * static_cast<double>(pixels));
}

// The sprite layout: width in bits and height, 16-bit low byte first, then rows of 4 pixels a
// byte, the leftmost in the two high bits, each row padded to a whole byte.
constexpr std::size_t kSpriteHeader = 4;
std::size_t rowBytes(int w) {
  return static_cast<std::size_t>((w + 3) / 4);
}
std::size_t spriteBytes(int w, int h) {
  return kSpriteHeader + static_cast<std::size_t>(h) * rowBytes(w);
}
int spriteShift(int col) {
  return 6 - 2 * (col % 4);
}

// The run of pending rows a flood fill has still to look at: row y, between x1 and x2 of the run
// that put it there.
struct PendingRun {
  int y, x1, x2;
};

}  // namespace

void Screen::moveTo(int x, int y) {
  requireGraphics(d_);
  d_.cursorX = coordinate(x);
  d_.cursorY = coordinate(y);
  clock_.charge(costs::cost(costs::kMoveToUs));
}

void Screen::plot(int x, int y, int color) {
  requireGraphics(d_);
  x = coordinate(x), y = coordinate(y);
  int c = drawingColor(color);
  if (onScreen(x, y)) set(d_, x, y, c);
  d_.cursorX = x, d_.cursorY = y;
  d_.drawingColor = c;
  clock_.charge(costs::cost(costs::kPlotUs));
  clock_.markOutput();
}

void Screen::lineTo(int x, int y, int color) {
  requireGraphics(d_);
  x = coordinate(x), y = coordinate(y);
  int c = drawingColor(color);
  int pixels = drawLine(d_, d_.cursorX, d_.cursorY, x, y, c);
  d_.cursorX = x, d_.cursorY = y;
  d_.drawingColor = c;
  clock_.charge(costs::cost(costs::kLineUs) + pixelCost(pixels));
  clock_.markOutput();
}

void Screen::fillBox(int x, int y, int color) {
  requireGraphics(d_);
  x = coordinate(x), y = coordinate(y);
  int c = drawingColor(color);
  int x0 = clampX(d_.cursorX), y0 = clampY(d_.cursorY), x1 = clampX(x), y1 = clampY(y);
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  for (int row = y0; row <= y1; ++row) {
    for (int col = x0; col <= x1; ++col) set(d_, col, row, c);
  }
  d_.cursorX = x, d_.cursorY = y;
  d_.drawingColor = c;
  clock_.charge(costs::cost(costs::kFillBoxUs) +
                pixelCost(static_cast<long>(x1 - x0 + 1) * (y1 - y0 + 1)));
  clock_.markOutput();
}

// Half-pixel steps round the first eighth of the circle; each even step gives eight mirrored
// points, squeezed vertically by 213/256 so that the circle looks round on the 320x200 screen.
void Screen::circle(int x, int y, int r, int color) {
  requireGraphics(d_);
  x = coordinate(x), y = coordinate(y), r = coordinate(r);
  requireIn(ranges::kCircleRadius, r);
  int c = drawingColor(color);
  long pixels = 0;
  auto point = [&](int px, int py) {
    if (!onScreen(px, py)) return;
    set(d_, px, py, c);
    ++pixels;
  };
  int X = 2 * r, Y = 0, e = 0;
  for (;;) {
    if (Y % 2 == 0) {
      int p = (X + 1) / 2, q = Y / 2;
      int pv = (213 * p + 128) / 256, qv = (213 * q + 128) / 256;
      for (int sx : {1, -1}) {
        for (int sy : {1, -1}) {
          point(x + sx * p, y + sy * qv);
          point(x + sx * q, y + sy * pv);
        }
      }
      if (Y >= X) break;
    }
    ++Y;
    e += 2 * Y - 1;
    if (e >= 0) {
      e -= 2 * X - 1;
      --X;
    }
  }
  d_.cursorX = x, d_.cursorY = y;
  d_.drawingColor = c;
  clock_.charge(costs::cost(costs::kCircleUs) + pixelCost(pixels));
  clock_.markOutput();
}

// Fills by runs: the run of the start row first, then every run found in the rows above and below
// a painted run, within and beyond it. Painted pixels are remembered, so an area that already
// holds the paint colour (border other than paint) is still filled once and the fill ends.
void Screen::floodFill(int x, int y, int paint, int border) {
  requireGraphics(d_);
  x = coordinate(x), y = coordinate(y);
  int p = drawingColor(paint);
  int b = border == -1 ? p : drawingColor(border);
  d_.cursorX = x, d_.cursorY = y;
  d_.drawingColor = p;

  std::vector<bool> painted(static_cast<std::size_t>(Display::kWidth) * Display::kHeight);
  auto open = [&](int px, int py) {
    return get(d_, px, py) != b &&
           !painted[static_cast<std::size_t>(py) * Display::kWidth + static_cast<std::size_t>(px)];
  };
  long runs = 0, pixels = 0;
  auto charge = [&] {
    clock_.charge(
        costs::cost(costs::kFloodFillUs + costs::kFloodRunUs * static_cast<double>(runs)) +
        pixelCost(pixels));
    clock_.markOutput();
  };
  std::vector<PendingRun> pending;
  auto push = [&](int py, int x1, int x2) {
    if (py < 0 || py > kMaxY) return;
    if (pending.size() >= floodStore_) {
      charge();  // what was painted stays painted
      throw StopError(kOutOfMemory);
    }
    pending.push_back({py, x1, x2});
  };
  // Paints the run through (px, py) and queues the rows beside it.
  auto fillRun = [&](int px, int py) {
    int left = px, right = px;
    while (left > 0 && open(left - 1, py)) --left;
    while (right < kMaxX && open(right + 1, py)) ++right;
    for (int col = left; col <= right; ++col) {
      set(d_, col, py, p);
      painted[static_cast<std::size_t>(py) * Display::kWidth + static_cast<std::size_t>(col)] =
          true;
    }
    ++runs;
    pixels += right - left + 1;
    push(py - 1, left, right);
    push(py + 1, left, right);
  };

  int sx = clampX(x), sy = clampY(y);
  if (get(d_, sx, sy) != b) {
    fillRun(sx, sy);
    while (!pending.empty()) {
      PendingRun run = pending.back();
      pending.pop_back();
      for (int col = run.x1; col <= run.x2; ++col) {
        if (open(col, run.y)) fillRun(col, run.y);
      }
    }
  }
  charge();
}

void Screen::getSprite(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer) {
  requireGraphics(d_);
  x1 = coordinate(x1), y1 = coordinate(y1), x2 = coordinate(x2), y2 = coordinate(y2);
  if (!onScreen(x1, y1) || !onScreen(x2, y2)) illegalFunctionCall();
  int left = std::min(x1, x2), top = std::min(y1, y2);
  int w = std::abs(x2 - x1) + 1, h = std::abs(y2 - y1) + 1;
  if (buffer.size() < spriteBytes(w, h)) illegalFunctionCall();
  buffer[0] = static_cast<std::uint8_t>((2 * w) & 0xFF);
  buffer[1] = static_cast<std::uint8_t>((2 * w) >> 8);
  buffer[2] = static_cast<std::uint8_t>(h & 0xFF);
  buffer[3] = static_cast<std::uint8_t>(h >> 8);
  std::size_t at = kSpriteHeader;
  for (int row = 0; row < h; ++row) {
    for (std::size_t i = 0; i < rowBytes(w); ++i) buffer[at + i] = 0;
    for (int col = 0; col < w; ++col) {
      auto v = static_cast<std::uint8_t>(get(d_, left + col, top + row) << spriteShift(col));
      buffer[at + static_cast<std::size_t>(col / 4)] |= v;
    }
    at += rowBytes(w);
  }
  d_.cursorX = x2, d_.cursorY = y2;
  clock_.charge(costs::cost(costs::kSpriteUs + costs::kSpritePixelUs * w * h));
}

void Screen::putSprite(int x, int y, std::span<const std::uint8_t> buffer, int action) {
  requireGraphics(d_);
  x = coordinate(x), y = coordinate(y);
  requireIn(ranges::kPutAction, action);
  if (x < 0 || y < 0) illegalFunctionCall();
  if (buffer.size() < kSpriteHeader) illegalFunctionCall();
  int w = (buffer[0] | buffer[1] << 8) / 2, h = buffer[2] | buffer[3] << 8;
  if (w < 1 || h < 1) illegalFunctionCall();
  if (buffer.size() < spriteBytes(w, h)) illegalFunctionCall();
  if (x + w - 1 > kMaxX || y + h - 1 > kMaxY) illegalFunctionCall();
  std::size_t at = kSpriteHeader;
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      int v = (buffer[at + static_cast<std::size_t>(col / 4)] >> spriteShift(col)) & 3;
      int old = get(d_, x + col, y + row);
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
      set(d_, x + col, y + row, out);
    }
    at += rowBytes(w);
  }
  d_.cursorX = x, d_.cursorY = y;
  clock_.charge(costs::cost(costs::kSpriteUs + costs::kSpritePixelUs * w * h));
  clock_.markOutput();
}

// The turtle's command language. Blanks and ';' are skipped wherever they stand (also between the
// digits of a count); lower case counts as upper case.
//   U D L R E F G H [n]  move n units (1 without a count) up, down, left, right, up-right,
//                        down-right, down-left, up-left, drawing in the drawing colour
//   M x,y                move to the point (x, y); with a sign before x, by (x, y) from the pen
//   B                    the next move draws nothing
//   N                    the next move draws, then the pen goes back where it was
//   A n                  angle n (0..3): every move is turned n quarter turns anticlockwise
//   C n                  drawing colour n (0..3)
//   S n                  scale n (0..255): a unit is n/4 pixels (rounded), 0 means one pixel
//   X + 3 characters     run the text variable named by the reference (code 3 and a handle)
// Counts have at most five digits. A relative M is turned and scaled like the moves; an absolute
// M is not. The pen may leave the screen, though not the range of 16-bit coordinates.
struct Screen::Turtle {
  static constexpr int kMaxDepth = 32;  // nested X references before "Out of memory"

  Screen& s;
  bool blind = false, back = false;  // B and N prefixes waiting for the next move

  void run(const Text& text, int depth) {
    if (depth > kMaxDepth) throw StopError(kOutOfMemory);
    std::size_t i = 0;
    auto skip = [&] {
      while (i < text.size() && (text[i] == ' ' || text[i] == ';')) ++i;
    };
    auto digits = [&](bool required) -> long {
      skip();
      long n = 0;
      int count = 0;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (++count > 5) illegalFunctionCall();
        n = n * 10 + (text[i] - '0');
        ++i;
        skip();
      }
      if (count == 0) {
        if (required) illegalFunctionCall();
        return 1;
      }
      return n;
    };
    auto signedNumber = [&](bool& hadSign) -> long {
      skip();
      hadSign = false;
      bool negative = false;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        hadSign = true;
        negative = text[i] == '-';
        ++i;
      }
      long n = digits(true);
      return negative ? -n : n;
    };
    for (;;) {
      skip();
      if (i >= text.size()) return;
      char ch = text[i++];
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      switch (ch) {
        case 'U':
          step(0, -1, digits(false));
          break;
        case 'D':
          step(0, 1, digits(false));
          break;
        case 'L':
          step(-1, 0, digits(false));
          break;
        case 'R':
          step(1, 0, digits(false));
          break;
        case 'E':
          step(1, -1, digits(false));
          break;
        case 'F':
          step(1, 1, digits(false));
          break;
        case 'G':
          step(-1, 1, digits(false));
          break;
        case 'H':
          step(-1, -1, digits(false));
          break;
        case 'B':
          blind = true;
          break;
        case 'N':
          back = true;
          break;
        case 'A':
          s.d_.turtleAngle = static_cast<int>(requireIn(ranges::kTurtleAngle, digits(true)));
          break;
        case 'C':
          s.d_.drawingColor = static_cast<int>(requireIn(ranges::kTurtleColor, digits(true)));
          break;
        case 'S':
          s.d_.turtleScale = static_cast<int>(requireIn(ranges::kTurtleScale, digits(true)));
          break;
        case 'M': {
          bool relative = false, ignored = false;
          long mx = signedNumber(relative);
          skip();
          if (i >= text.size() || text[i] != ',') illegalFunctionCall();
          ++i;
          long my = signedNumber(ignored);
          if (relative) {
            turn(mx, my);
            moveTo(s.d_.cursorX + scaled(mx), s.d_.cursorY + scaled(my));
          } else {
            moveTo(mx, my);
          }
          break;
        }
        case 'X': {
          const Text& variable = s.refs_.read(text, i);
          run(variable, depth + 1);
          break;
        }
        default:
          illegalFunctionCall();
      }
    }
  }

  // Pixels for n units at the current scale.
  long scaled(long n) const {
    int scale = s.d_.turtleScale;
    if (scale == 0) return n;
    long v = n * scale;
    return v >= 0 ? (v + 2) / 4 : -((-v + 2) / 4);
  }

  // A quarter turn anticlockwise on the screen (y grows downward) per unit of angle.
  void turn(long& dx, long& dy) const {
    for (int k = 0; k < s.d_.turtleAngle; ++k) {
      long t = dx;
      dx = dy;
      dy = -t;
    }
  }

  void step(long ux, long uy, long n) {
    long dx = ux * scaled(n), dy = uy * scaled(n);
    turn(dx, dy);
    moveTo(s.d_.cursorX + dx, s.d_.cursorY + dy);
  }

  void moveTo(long tx, long ty) {
    int x = coordinate(tx), y = coordinate(ty);
    int fromX = s.d_.cursorX, fromY = s.d_.cursorY;
    int pixels = 0;
    if (!blind) pixels = drawLine(s.d_, fromX, fromY, x, y, s.d_.drawingColor);
    if (back) {
      x = fromX;
      y = fromY;
    }
    s.d_.cursorX = x, s.d_.cursorY = y;
    blind = back = false;
    s.clock_.charge(costs::cost(costs::kTurtleMoveUs) + pixelCost(pixels));
    if (pixels > 0) s.clock_.markOutput();
  }
};

// Each move charges as it is drawn, so a clock deadline can stop a very long command text.
void Screen::drawTurtle(const Text& commands) {
  requireGraphics(d_);
  Turtle turtle{*this};
  turtle.run(commands, 0);
  clock_.charge(costs::cost(costs::kTurtleUs));
}

Text Screen::stringRef(const Text& variable) {
  Text ref = refs_.refer(variable);
  clock_.charge(costs::cost(costs::kTextOpUs));
  return ref;
}

}  // namespace skyward
