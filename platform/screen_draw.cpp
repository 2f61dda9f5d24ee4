// Drawing on the graphics screen: points, lines, boxes, circles, fills, captures and the turtle.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/buffer.h"
#include "platform/command_reader.h"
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
  // Each case its own loop: a row is one fill, the others step along the screen's memory.
  const auto colour = static_cast<std::uint8_t>(c);
  std::uint8_t* const pixels = d.pixels[0].data();
  std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * Display::kWidth + x;
  if (minor == 0 && !yMajor) {
    std::memset(pixels + (sx < 0 ? at - major : at), colour, static_cast<std::size_t>(major + 1));
    return major + 1;
  }
  const std::ptrdiff_t alongMajor = yMajor ? sy * Display::kWidth : sx;
  const std::ptrdiff_t alongMinor = yMajor ? sx : sy * Display::kWidth;
  for (int i = 0; i <= major; ++i) {
    pixels[at] = colour;
    e += minor;
    if (e >= major) {
      e -= major;
      at += alongMinor;
    }
    at += alongMajor;
  }
  return major + 1;
}

constexpr Cycles pixelCost(long pixels) {
  return costs::cost(costs::kPixelUs * static_cast<double>(pixels));
}

// The sprite layout: width in bits and height, 16-bit low byte first, then rows of 4 pixels a
// byte, the leftmost in the two high bits, each row padded to a whole byte.
constexpr std::size_t kSpriteHeader = 4;
constexpr std::size_t rowBytes(int w) {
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

// The kinds of drawing the notes hold.
enum MarkKind : std::int32_t { kPlotMark = 1, kLineMark, kBoxMark, kCircleMark, kFillMark };

}  // namespace

struct Screen::FillRuns {
  std::vector<PendingRun> runs;
  Cycles cost = 0;
};

struct Screen::Tape {
  std::vector<Mark> marks;
  std::vector<std::shared_ptr<const FillRuns>> fills;  // for each mark: a fill's runs, or none
};

void Screen::notesFromClear() {
  notes_.on = true;
  notes_.marks.clear();
  notes_.fills.clear();
  notes_.candidates = 0;
  const auto& tapes = keptTapes();
  notes_.tapes = &tapes;
  for (std::size_t i = 0; i < kTapes; ++i) {
    if (!tapes[i].marks.empty()) notes_.candidates |= 1u << i;
  }
}

std::shared_ptr<const Screen::FillRuns> Screen::note(const Mark& m) {
  const std::size_t at = notes_.marks.size();
  const auto& tapes = keptTapes();
  if (at == kMostMarks || notes_.tapes != &tapes) {
    notesEnd();
    return nullptr;
  }
  notes_.marks.push_back(m);
  notes_.fills.emplace_back();
  std::shared_ptr<const FillRuns> found;
  for (unsigned left = notes_.candidates; left != 0; left &= left - 1) {
    const auto i = static_cast<std::size_t>(std::countr_zero(left));
    const Tape& t = tapes[i];
    if (t.marks.size() <= at || !(t.marks[at] == m)) {
      notes_.candidates &= ~(1u << i);
    } else if (found == nullptr) {
      found = t.fills[at];
    }
  }
  return found;
}

// A tape that these notes go on from is made longer; else the notes take the place of the
// tape kept longest.
void Screen::keepTape() {
  static thread_local std::size_t next = 0;
  auto& tapes = keptTapes();
  std::size_t slot = kTapes;
  for (std::size_t i = 0; i < kTapes && slot == kTapes; ++i) {
    const Tape& t = tapes[i];
    if (!t.marks.empty() && t.marks.size() <= notes_.marks.size() &&
        std::equal(t.marks.begin(), t.marks.end(), notes_.marks.begin()))
      slot = i;
  }
  if (slot == kTapes) {
    slot = next;
    next = (next + 1) % kTapes;
  }
  tapes[slot].marks = notes_.marks;
  tapes[slot].fills = notes_.fills;
  notes_.candidates = 1u << slot;
}

std::array<Screen::Tape, Screen::kTapes>& Screen::keptTapes() {
  static thread_local std::array<Tape, kTapes> tapes;
  return tapes;
}

void Screen::moveTo(int x, int y) {
  requireGraphics(d_);
  d_.cursorX = coordinate(x);
  d_.cursorY = coordinate(y);
  clock_.charge(costs::cost(costs::kMoveToUs));
}

void Screen::plot(int x, int y, int color) {
  settle();
  requireGraphics(d_);
  pixelsClear_ = false;
  x = coordinate(x), y = coordinate(y);
  int c = drawingColor(color);
  if (notes_.on) note({kPlotMark, x, y, c});
  if (onScreen(x, y)) set(d_, x, y, c);
  d_.cursorX = x, d_.cursorY = y;
  d_.drawingColor = c;
  clock_.charge(costs::cost(costs::kPlotUs));
  clock_.markOutput();
}

void Screen::lineTo(int x, int y, int color) {
  settle();
  requireGraphics(d_);
  pixelsClear_ = false;
  x = coordinate(x), y = coordinate(y);
  int c = drawingColor(color);
  if (notes_.on) note({kLineMark, d_.cursorX, d_.cursorY, x, y, c});
  int pixels = drawLine(d_, d_.cursorX, d_.cursorY, x, y, c);
  d_.cursorX = x, d_.cursorY = y;
  d_.drawingColor = c;
  clock_.charge(costs::cost(costs::kLineUs) + pixelCost(pixels));
  clock_.markOutput();
}

void Screen::fillBox(int x, int y, int color) {
  settle();
  requireGraphics(d_);
  pixelsClear_ = false;
  x = coordinate(x), y = coordinate(y);
  int c = drawingColor(color);
  if (notes_.on) note({kBoxMark, d_.cursorX, d_.cursorY, x, y, c});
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

// The steps of a circle of radius r round its first eighth: each even step gives eight points at
// (±p, ±qv) and (±q, ±pv) from the centre, qv and pv the offsets squeezed by 213/256.
template <typename Points>
constexpr void circleSteps(int r, Points points) {
  int X = 2 * r, Y = 0, e = 0;
  for (;;) {
    if (Y % 2 == 0) {
      const int p = (X + 1) / 2, q = Y / 2;
      points(p, q, (213 * p + 128) / 256, (213 * q + 128) / 256);
      if (Y >= X) break;
    }
    ++Y;
    e += 2 * Y - 1;
    if (e >= 0) {
      e -= 2 * X - 1;
      --X;
    }
  }
}

// The points of every circle up to this radius, as offsets in the screen from the centre, made
// when the program is compiled: a circle wholly on the screen stores its points from the table.
constexpr int kTabledRadius = 40;

constexpr int tabledPoints() {
  int n = 0;
  for (int r = 0; r <= kTabledRadius; ++r) circleSteps(r, [&](int, int, int, int) { n += 8; });
  return n;
}

// Each radius keeps its points once each, in the order of the screen's memory: every point of a
// circle takes the same colour, so a point the steps give twice need not be set twice. The points
// counted (what the circle costs) are all the steps give.
struct CircleTable {
  std::array<std::int16_t, tabledPoints()> offsets{};
  std::array<int, kTabledRadius + 1> first{}, last{};  // radius r: offsets first[r] to last[r]
  std::array<int, kTabledRadius + 1> counted{};        // radius r: the points the steps give
  std::array<Cycles, kTabledRadius + 1> charged{};     // radius r: what the circle costs
};

constexpr CircleTable kCircles = [] {
  CircleTable t;
  int n = 0;
  for (int r = 0; r <= kTabledRadius; ++r) {
    const auto ur = static_cast<std::size_t>(r);
    t.first[ur] = n;
    circleSteps(r, [&](int p, int q, int pv, int qv) {
      constexpr int w = Display::kWidth;
      for (int offset : {qv * w + p, pv * w + q, -qv * w + p, -pv * w + q, qv * w - p, pv * w - q,
                         -qv * w - p, -pv * w - q}) {
        t.offsets[static_cast<std::size_t>(n++)] = static_cast<std::int16_t>(offset);
      }
    });
    t.counted[ur] = n - t.first[ur];
    t.charged[ur] = costs::cost(costs::kCircleUs) + pixelCost(t.counted[ur]);
    const auto begin = t.offsets.begin() + t.first[ur];
    std::sort(begin, t.offsets.begin() + n);
    t.last[ur] = static_cast<int>(std::unique(begin, t.offsets.begin() + n) - t.offsets.begin());
    n = t.last[ur];
  }
  return t;
}();

// The same points by words: the points of a radius that lie within eight bytes of the first of
// them are set by one unaligned word (its other bytes kept), a point alone by a byte. A word may
// reach up to seven bytes beyond a circle's last point, so a circle whose words would pass the
// end of the screen's memory sets its points a byte at a time.
struct CircleWords {
  std::array<std::int16_t, tabledPoints()> singles{}, starts{};  // as offsets from the centre
  std::array<std::uint64_t, tabledPoints()> masks{};             // 0xFF in each byte to set
  std::array<int, kTabledRadius + 1> firstSingle{}, lastSingle{}, firstWord{}, lastWord{};
  std::array<int, kTabledRadius + 1> reach{};  // one past the last byte a word touches
};

constexpr CircleWords kCircleWords = [] {
  CircleWords t;
  int singles = 0, words = 0;
  for (int r = 0; r <= kTabledRadius; ++r) {
    const auto ur = static_cast<std::size_t>(r);
    t.firstSingle[ur] = singles, t.firstWord[ur] = words;
    t.reach[ur] = -Display::kWidth * Display::kHeight;
    for (int i = kCircles.first[ur], last = kCircles.last[ur]; i < last;) {
      const int start = kCircles.offsets[static_cast<std::size_t>(i)];
      std::uint64_t mask = 0;  // byte n of the word in memory order for the point start + n
      int j = i;
      for (; j < last && kCircles.offsets[static_cast<std::size_t>(j)] - start < 8; ++j) {
        const int n = kCircles.offsets[static_cast<std::size_t>(j)] - start;
        mask |= std::uint64_t{0xFF}
                << (std::endian::native == std::endian::little ? 8 * n : 56 - 8 * n);
      }
      if (j - i == 1) {
        t.singles[static_cast<std::size_t>(singles++)] = static_cast<std::int16_t>(start);
      } else {
        t.starts[static_cast<std::size_t>(words)] = static_cast<std::int16_t>(start);
        t.masks[static_cast<std::size_t>(words++)] = mask;
        t.reach[ur] = std::max(t.reach[ur], start + 8);
      }
      i = j;
    }
    t.lastSingle[ur] = singles, t.lastWord[ur] = words;
  }
  return t;
}();

namespace {

// A circle of a tabled radius wholly on the screen: its points that share a word set by one masked
// word, the rest a byte at a time; every point a byte at a time where the words would run past the
// end of the screen's memory.
void putTabledCircle(Display& d, int x, int y, int r, std::uint8_t colour) {
  std::uint8_t* const centre =
      d.pixels[0].data() + static_cast<std::ptrdiff_t>(y) * Display::kWidth + x;
  const auto ur = static_cast<std::size_t>(r);
  const CircleWords& t = kCircleWords;
  const std::ptrdiff_t room = d.pixels[0].data() + sizeof(d.pixels) - centre;
  if (t.reach[ur] > room) {
    const auto first = static_cast<std::size_t>(kCircles.first[ur]);
    const auto last = static_cast<std::size_t>(kCircles.last[ur]);
    for (std::size_t i = first; i < last; ++i) centre[kCircles.offsets[i]] = colour;
    return;
  }
  const std::uint64_t colours = 0x0101010101010101 * colour;
  for (auto i = static_cast<std::size_t>(t.firstWord[ur]),
            end = static_cast<std::size_t>(t.lastWord[ur]);
       i < end; ++i) {
    std::uint8_t* at = centre + t.starts[i];
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    word = (word & ~t.masks[i]) | (colours & t.masks[i]);
    std::memcpy(at, &word, 8);
  }
  for (auto i = static_cast<std::size_t>(t.firstSingle[ur]),
            end = static_cast<std::size_t>(t.lastSingle[ur]);
       i < end; ++i)
    centre[t.singles[i]] = colour;
}

}  // namespace

// Half-pixel steps round the first eighth of the circle; each even step gives eight mirrored
// points, squeezed vertically by 213/256 so that the circle looks round on the 320x200 screen.
// A circle wholly on the screen sets its points without looking at each.
void Screen::circle(int x, int y, int r, int color) {
  requireGraphics(d_);
  pixelsClear_ = false;
  x = coordinate(x), y = coordinate(y), r = coordinate(r);
  requireIn(ranges::kCircleRadius, r);
  int c = drawingColor(color);
  if (notes_.on) note({kCircleMark, x, y, r, c});
  const int rv = (213 * r + 128) / 256;  // the largest squeezed offset
  const bool inside = x - r >= 0 && x + r <= kMaxX && y - rv >= 0 && y + rv <= kMaxY;
  long pixels = 0;
  Cycles charged = -1;  // the tabled cost, when the table gives it
  auto steps = [&](auto point) {
    circleSteps(r, [&](int p, int q, int pv, int qv) {
      point(x + p, y + qv);
      point(x + q, y + pv);
      point(x + p, y - qv);
      point(x + q, y - pv);
      point(x - p, y + qv);
      point(x - q, y + pv);
      point(x - p, y - qv);
      point(x - q, y - pv);
    });
  };
  if (inside && r <= kTabledRadius) {
    // Held back, after the circles held of the same centre.
    const std::size_t at =
        static_cast<std::size_t>(y) * Display::kWidth + static_cast<std::size_t>(x);
    if (held_.kind != Held::Kind::kCircles || held_.at != at || held_.count == kHeldCircles) {
      settle();
      held_.kind = Held::Kind::kCircles;
      held_.at = at;
      held_.count = 0;
    }
    held_.radius[held_.count] = static_cast<std::uint8_t>(r);
    held_.colour[held_.count++] = static_cast<std::uint8_t>(c);
    charged = kCircles.charged[static_cast<std::size_t>(r)];
  } else if (inside) {
    settle();
    steps([&](int px, int py) {
      set(d_, px, py, c);
      ++pixels;
    });
  } else {
    settle();
    steps([&](int px, int py) {
      if (!onScreen(px, py)) return;
      set(d_, px, py, c);
      ++pixels;
    });
  }
  d_.cursorX = x, d_.cursorY = y;
  d_.drawingColor = c;
  clock_.charge(charged >= 0 ? charged : costs::cost(costs::kCircleUs) + pixelCost(pixels));
  clock_.markOutput();
}

namespace {

// One fill's work. What the fill may not enter, a byte a pixel: 1 where the border colour is or
// this fill has painted, 0 where it is open. A row is made the first time the fill looks at it.
class FloodFiller {
 public:
  FloodFiller(Display& d, Clock& clock, std::uint8_t* closed, std::size_t store, int paint,
              int border)
      : d_(d),
        clock_(clock),
        closed_(closed),
        store_(store),
        paint8_(static_cast<std::uint8_t>(paint)),
        border8_(static_cast<std::uint8_t>(border)) {}

  // The run through the open pixel (x, y), then every open stretch of the rows beside each run
  // painted.
  void fillFrom(int x, int y) {
    fillRun(closedRow(y), x, y);
    while (!pending_.empty()) {
      PendingRun run = pending_.back();
      pending_.pop_back();
      // Each open stretch of the run's span starts a run; a run reaches its right end, and what
      // follows it is closed, so the search goes on beyond it.
      std::uint8_t* closed = closedRow(run.y);
      for (int col = run.x1; col <= run.x2;) {
        const auto open = static_cast<const std::uint8_t*>(
            std::memchr(closed + col, 0, static_cast<std::size_t>(run.x2 - col + 1)));
        if (open == nullptr) break;
        col = fillRun(closed, static_cast<int>(open - closed), run.y) + 2;
      }
    }
  }

  // The fill's cost: the call, its runs and its pixels.
  Cycles cost() const {
    return costs::cost(costs::kFloodFillUs + costs::kFloodRunUs * static_cast<double>(runs_)) +
           pixelCost(pixels_);
  }
  void charge() {
    clock_.charge(cost());
    clock_.markOutput();
  }
  // Each run painted is told here too.
  void tellRuns(std::vector<PendingRun>* runs) { painted_ = runs; }

 private:
  std::uint8_t* closedRow(int py) {
    const auto uy = static_cast<std::size_t>(py);
    std::uint8_t* closed = closed_ + uy * Display::kWidth;
    if (!made_[uy]) {
      // 1 where the border colour is, sixteen pixels at a time (a comparison gives 0xFF or 0).
      using Sixteen = std::uint8_t __attribute__((vector_size(16)));
      static_assert(Display::kWidth % sizeof(Sixteen) == 0);
      const std::uint8_t* row = d_.pixels[uy].data();
      const Sixteen zero{}, border16 = zero + border8_, one = zero + 1;
      for (std::size_t i = 0; i < Display::kWidth; i += sizeof(Sixteen)) {
        Sixteen v;
        std::memcpy(&v, row + i, sizeof v);
        v = reinterpret_cast<Sixteen>(v == border16) & one;
        std::memcpy(closed + i, &v, sizeof v);
      }
      made_[uy] = true;
    }
    return closed;
  }

  void push(int py, int x1, int x2) {
    if (py < 0 || py > kMaxY) return;
    if (pending_.size() >= store_) {
      charge();  // what was painted stays painted
      throw StopError(kOutOfMemory);
    }
    pending_.push_back({py, x1, x2});
  }

  // Paints the run through (px, py), which is open, and queues the rows beside it; returns its
  // right end.
  int fillRun(std::uint8_t* closed, int px, int py) {
    int left = px, right = px;
    while (left > 0 && closed[left - 1] == 0) --left;
    const auto after = static_cast<const std::uint8_t*>(
        std::memchr(closed + px, 1, static_cast<std::size_t>(Display::kWidth - px)));
    right = after == nullptr ? kMaxX : static_cast<int>(after - closed) - 1;
    const auto n = static_cast<std::size_t>(right - left + 1);
    std::memset(&d_.pixels[static_cast<std::size_t>(py)][static_cast<std::size_t>(left)], paint8_,
                n);
    std::memset(closed + left, 1, n);
    ++runs_;
    pixels_ += right - left + 1;
    if (painted_ != nullptr) painted_->push_back({py, left, right});
    push(py - 1, left, right);
    push(py + 1, left, right);
    return right;
  }

  Display& d_;
  Clock& clock_;
  std::uint8_t* closed_;  // the screen's map: each row is written before it is read
  std::size_t store_;     // pending runs kept at most
  std::uint8_t paint8_, border8_;
  std::array<bool, Display::kHeight> made_{};
  std::vector<PendingRun> pending_;
  std::vector<PendingRun>* painted_ = nullptr;
  long runs_ = 0, pixels_ = 0;
};

}  // namespace

// Fills by runs: the run of the start row first, then every run found in the rows above and below
// a painted run, within and beyond it. Painted pixels are remembered, so an area that already
// holds the paint colour (border other than paint) is still filled once and the fill ends.
void Screen::floodFill(int x, int y, int paint, int border) {
  settle();
  requireGraphics(d_);
  pixelsClear_ = false;
  x = coordinate(x), y = coordinate(y);
  int p = drawingColor(paint);
  int b = border == -1 ? p : drawingColor(border);
  d_.cursorX = x, d_.cursorY = y;
  d_.drawingColor = p;

  // After the same drawing as before since the screen was cleared: the runs painted then.
  const auto store = static_cast<std::int32_t>(
      std::min<std::size_t>(floodStore_, std::numeric_limits<std::int32_t>::max()));
  bool noting = false;
  if (notes_.on) {
    if (const auto kept = note({kFillMark, x, y, p, b, store})) {
      for (const PendingRun& run : kept->runs) {
        std::memset(&d_.pixels[static_cast<std::size_t>(run.y)][static_cast<std::size_t>(run.x1)],
                    p, static_cast<std::size_t>(run.x2 - run.x1 + 1));
      }
      notes_.fills.back() = kept;
      clock_.charge(kept->cost);
      clock_.markOutput();
      return;
    }
    noting = notes_.on;  // the notes end at their length
  }

  if (!fillClosed_.bytes) {
    fillClosed_.bytes = uninitializedArray<std::uint8_t>(static_cast<std::size_t>(Display::kWidth) *
                                                         Display::kHeight);
  }
  FloodFiller fill(d_, clock_, fillClosed_.bytes.get(), floodStore_, p, b);
  auto painted = noting ? std::make_shared<FillRuns>() : nullptr;
  if (painted) fill.tellRuns(&painted->runs);
  int sx = clampX(x), sy = clampY(y);
  // A fill stopped for want of room ends the notes: the pixels are then no fill's whole work.
  notes_.on = false;
  if (get(d_, sx, sy) != b) fill.fillFrom(sx, sy);
  if (painted) {
    notes_.on = true;
    painted->cost = fill.cost();
    notes_.fills.back() = std::move(painted);
    keepTape();
  }
  fill.charge();
}

void Screen::getSprite(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer) {
  settle();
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

namespace {

// The four pixel values of each sprite byte, leftmost first, as the bytes of a 32-bit word in
// memory order.
constexpr auto kUnpacked = [] {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t word = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
      const std::uint32_t v = (b >> (6 - 2 * i)) & 3;
      word |= std::endian::native == std::endian::little ? v << (8 * i) : v << (24 - 8 * i);
    }
    t[b] = word;
  }
  return t;
}();

// The eight pixel values of sprite bytes 2k and 2k + 1 of a row (the second may lie beyond it),
// as the bytes of a 64-bit word in memory order.
inline std::uint64_t spriteWord(const std::uint8_t* source, std::size_t stride, std::size_t k) {
  const std::uint64_t left = kUnpacked[source[2 * k]];
  const std::uint64_t right = 2 * k + 1 < stride ? kUnpacked[source[2 * k + 1]] : 0;
  return std::endian::native == std::endian::little ? left | right << 32 : left << 32 | right;
}

// A word at a time: each row's pixels are the words they touch, eight pixels a word; the last
// word of a row takes only the pixels the sprite covers (those beyond keep their values), and is
// written a pixel at a time where its eight bytes would run past the end of the screen.
// `word(row, k)` gives the k-th word of pixel values of a row of the sprite.
template <typename Words, typename Op>
void combineRows(Display& d, int x, int y, int w, int h, Words word, Op op) {
  const std::size_t width = static_cast<std::size_t>(w);
  const std::size_t whole = width / 8, tail = width % 8;
  std::uint64_t tailMask = (std::uint64_t{1} << (8 * tail)) - 1;  // tail < 8
  if (std::endian::native != std::endian::little) tailMask = ~(~std::uint64_t{0} >> (8 * tail));
  std::uint8_t* const screenEnd = d.pixels[0].data() + sizeof(d.pixels);
  for (int row = 0; row < h; ++row) {
    std::uint8_t* out = &d.pixels[static_cast<std::size_t>(y + row)][static_cast<std::size_t>(x)];
    for (std::size_t k = 0; k < whole; ++k, out += 8) {
      std::uint64_t screen;
      std::memcpy(&screen, out, 8);
      screen = op(screen, word(row, k));
      std::memcpy(out, &screen, 8);
    }
    if (tail == 0) continue;
    const std::uint64_t sprite = word(row, whole);
    if (screenEnd - out >= 8) {
      std::uint64_t screen;
      std::memcpy(&screen, out, 8);
      screen ^= (op(screen, sprite) ^ screen) & tailMask;
      std::memcpy(out, &screen, 8);
    } else {  // the last pixels of the screen, one by one
      std::array<std::uint8_t, 8> v;
      std::memcpy(v.data(), &sprite, 8);
      for (std::size_t i = 0; i < tail; ++i) out[i] = static_cast<std::uint8_t>(op(out[i], v[i]));
    }
  }
}

}  // namespace

constexpr std::uint64_t kThrees = 0x0303030303030303;

namespace {

// The width and height of a sprite put with its corner at (x, y); it must lie wholly on the
// screen.
std::pair<int, int> spriteShape(int x, int y, std::span<const std::uint8_t> buffer) {
  if (x < 0 || y < 0) illegalFunctionCall();
  if (buffer.size() < kSpriteHeader) illegalFunctionCall();
  const int w = (buffer[0] | buffer[1] << 8) / 2, h = buffer[2] | buffer[3] << 8;
  if (w < 1 || h < 1) illegalFunctionCall();
  if (buffer.size() < spriteBytes(w, h)) illegalFunctionCall();
  if (x + w - 1 > kMaxX || y + h - 1 > kMaxY) illegalFunctionCall();
  return {w, h};
}

// The inked words of a kept sprite combined with the screen's, each where it lies from `base`.
template <std::size_t N, typename Op>
void combineInked(std::uint8_t* base, std::size_t inked, const std::array<std::uint16_t, N>& at,
                  const std::array<std::uint64_t, N>& ink, Op op) {
  for (std::size_t i = 0; i < inked; ++i) {
    std::uint8_t* out = base + at[i];
    std::uint64_t screen;
    std::memcpy(&screen, out, 8);
    screen = op(screen, ink[i]);
    std::memcpy(out, &screen, 8);
  }
}

}  // namespace

namespace {

// Calls put with the way a put action combines the screen's pixels s with the sprite's v: -1 XOR,
// 0 the sprite as it is, 1 its values turned round (3 - v), 2 OR, 3 AND.
template <class Put>
void withSpriteAction(int action, Put&& put) {
  switch (action) {
    case -1:
      put([](auto s, auto v) { return s ^ v; });
      break;
    case 0:
      put([](auto, auto v) { return v; });
      break;
    case 1:  // 3 - v, for each value 0..3
      put([](auto, auto v) {
        return static_cast<decltype(v)>(v ^ static_cast<decltype(v)>(kThrees));
      });
      break;
    case 2:
      put([](auto s, auto v) { return s | v; });
      break;
    default:
      put([](auto s, auto v) { return s & v; });
      break;
  }
}

}  // namespace

// Keeps a small sprite (its header and rows, `bytes`) as the words of pixel values it unpacks to,
// its inked words with where each lies, and what a put of it costs.
void Screen::keepSprite(std::span<const std::uint8_t> bytes, int w, int h) {
  const std::uint8_t* source = bytes.data() + kSpriteHeader;
  const std::size_t stride = rowBytes(w);
  const std::size_t perRow = (static_cast<std::size_t>(w) + 7) / 8;
  std::memcpy(sprite_.bytes.data(), bytes.data(), bytes.size());
  sprite_.size = bytes.size();
  sprite_.cost = costs::cost(costs::kSpriteUs + costs::kSpritePixelUs * w * h);
  const std::size_t tail = static_cast<std::size_t>(w) % 8;
  std::uint64_t tailMask = tail == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * tail)) - 1;
  if (std::endian::native != std::endian::little && tail != 0)
    tailMask = ~(~std::uint64_t{0} >> (8 * tail));
  sprite_.inked = sprite_.reach = 0;
  for (std::size_t row = 0; row < static_cast<std::size_t>(h); ++row) {
    for (std::size_t k = 0; k < perRow; ++k) {
      const std::uint64_t word = spriteWord(source + row * stride, stride, k);
      sprite_.words[row * perRow + k] = word;
      const std::uint64_t ink = k + 1 == perRow ? word & tailMask : word;
      if (ink == 0) continue;
      const std::size_t at = row * Display::kWidth + 8 * k;
      sprite_.inkAt[sprite_.inked] = static_cast<std::uint16_t>(at);
      sprite_.ink[sprite_.inked++] = ink;
      sprite_.reach = at + 8;
    }
  }
}

// By words: each sprite byte unpacked by a table into four pixel values, two of them combined
// with the screen's pixels eight at a time.
void Screen::putSprite(int x, int y, std::span<const std::uint8_t> buffer, int action) {
  requireGraphics(d_);
  notesEnd();
  pixelsClear_ = false;
  x = coordinate(x), y = coordinate(y);
  requireIn(ranges::kPutAction, action);
  const std::pair<int, int> shape = spriteShape(x, y, buffer);
  const int w = shape.first, h = shape.second;
  const std::uint8_t* source = buffer.data() + kSpriteHeader;
  const std::size_t stride = rowBytes(w), size = spriteBytes(w, h);
  const std::size_t perRow = (static_cast<std::size_t>(w) + 7) / 8;
  const bool cached =
      size <= kSpriteCacheBytes && perRow * static_cast<std::size_t>(h) <= kSpriteCacheWords;
  const bool kept =
      cached && sprite_.size == size && std::memcmp(sprite_.bytes.data(), buffer.data(), size) == 0;
  const std::size_t corner =
      static_cast<std::size_t>(y) * Display::kWidth + static_cast<std::size_t>(x);
  d_.cursorX = x, d_.cursorY = y;
  if (held_.kind == Held::Kind::kSprite && action == -1 && kept && held_.at == corner) {
    // The exclusive-or held back, put again at its corner: the two leave the pixels as they are.
    held_.kind = Held::Kind::kNone;
    clock_.charge(sprite_.cost);
    clock_.markOutput();
    return;
  }
  settle();
  if (cached && !kept) keepSprite(buffer.first(size), w, h);
  // XOR and OR change only the inked words; those are combined straight from the list, unless
  // the last of them would run past the end of the screen's memory.
  const bool byInk =
      cached && (action == -1 || action == 2) && corner + sprite_.reach <= sizeof(d_.pixels);
  auto put = [&](auto op) {
    if (byInk) {
      combineInked(d_.pixels[0].data() + corner, sprite_.inked, sprite_.inkAt, sprite_.ink, op);
    } else if (cached) {
      const std::uint64_t* words = sprite_.words.data();
      combineRows(
          d_, x, y, w, h,
          [=](int row, std::size_t k) { return words[static_cast<std::size_t>(row) * perRow + k]; },
          op);
    } else {
      combineRows(
          d_, x, y, w, h,
          [=](int row, std::size_t k) {
            return spriteWord(source + static_cast<std::size_t>(row) * stride, stride, k);
          },
          op);
    }
  };
  if (byInk && action == -1) {
    held_.kind = Held::Kind::kSprite;
    held_.at = corner;
  } else {
    withSpriteAction(action, put);
  }
  clock_.charge(cached ? sprite_.cost
                       : costs::cost(costs::kSpriteUs + costs::kSpritePixelUs * w * h));
  clock_.markOutput();
}

// Does the drawing held back.
void Screen::settleHeld() const {
  const Held held = held_;
  held_.kind = Held::Kind::kNone;
  std::uint8_t* const base = d_.pixels[0].data() + held.at;
  if (held.kind == Held::Kind::kSprite) {
    combineInked(base, sprite_.inked, sprite_.inkAt, sprite_.ink,
                 [](std::uint64_t screen, std::uint64_t ink) { return screen ^ ink; });
    return;
  }
  static thread_local CircleRow row;
  const auto room = static_cast<std::ptrdiff_t>(sizeof(d_.pixels) - held.at);
  const bool same =
      held.count > 1 && row.count == held.count && row.reach <= room &&
      std::equal(held.radius.begin(), held.radius.begin() + held.count, row.radius.begin()) &&
      std::equal(held.colour.begin(), held.colour.begin() + held.count, row.colour.begin());
  if (same) {
    for (std::size_t i = 0; i < row.at.size(); ++i) {
      std::uint8_t* out = base + row.at[i];
      std::uint64_t screen;
      std::memcpy(&screen, out, 8);
      screen = (screen & ~row.mask[i]) | row.value[i];
      std::memcpy(out, &screen, 8);
    }
    return;
  }
  const int x = static_cast<int>(held.at % Display::kWidth);
  const int y = static_cast<int>(held.at / Display::kWidth);
  for (std::size_t i = 0; i < held.count; ++i)
    putTabledCircle(d_, x, y, held.radius[i], held.colour[i]);
  if (held.count >= kCircleRowLeast) {
    row.count = held.count;
    row.radius = held.radius;
    row.colour = held.colour;
    keepCircleRow(row);
  }
}

// What the circles of a row leave, worked out on a patch of their own: each row of the patch
// from its first point set to its last, by words, a word's bytes that no circle sets kept.
void Screen::keepCircleRow(CircleRow& row) {
  constexpr int kHalfW = kTabledRadius, kHalfH = (213 * kTabledRadius + 128) / 256;
  constexpr int kPatchW = 2 * kHalfW + 1, kPatchH = 2 * kHalfH + 1;
  std::array<std::array<std::int16_t, kPatchW>, kPatchH> patch;
  for (auto& r : patch) r.fill(-1);
  for (std::size_t i = 0; i < row.count; ++i) {
    const auto r = static_cast<std::size_t>(row.radius[i]);
    for (int k = kCircles.first[r]; k < kCircles.last[r]; ++k) {
      const int offset = kCircles.offsets[static_cast<std::size_t>(k)];
      // The offsets are dy * width + dx with |dx| at most the radius.
      const int dy =
          (offset + Display::kWidth * (kHalfH + 1) + Display::kWidth / 2) / Display::kWidth -
          (kHalfH + 1);
      const int dx = offset - dy * Display::kWidth;
      patch[static_cast<std::size_t>(dy + kHalfH)][static_cast<std::size_t>(dx + kHalfW)] =
          row.colour[i];
    }
  }
  row.at.clear(), row.mask.clear(), row.value.clear();
  row.reach = 0;
  for (int py = 0; py < kPatchH; ++py) {
    const auto& line = patch[static_cast<std::size_t>(py)];
    for (int px = 0; px < kPatchW;) {
      if (line[static_cast<std::size_t>(px)] < 0) {
        ++px;
        continue;
      }
      std::uint64_t mask = 0, value = 0;
      for (int n = 0; n < 8 && px + n < kPatchW; ++n) {
        const int v = line[static_cast<std::size_t>(px + n)];
        if (v < 0) continue;
        const int shift = std::endian::native == std::endian::little ? 8 * n : 56 - 8 * n;
        mask |= std::uint64_t{0xFF} << shift;
        value |= static_cast<std::uint64_t>(v) << shift;
      }
      const int at = (py - kHalfH) * Display::kWidth + (px - kHalfW);
      row.at.push_back(at);
      row.mask.push_back(mask);
      row.value.push_back(value);
      row.reach = std::max<std::ptrdiff_t>(row.reach, at + 8);
      px += 8;
    }
  }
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

  // Reads one turtle text: blanks and ';' pass anywhere, even between the digits of a count.
  struct Reader {
    CommandReader in;

    void skip() { in.skip(" ;"); }
    // A count of at most five digits; 1 when none follows and none is required.
    long count(bool required) {
      skip();
      long n = 0;
      int digits = 0;
      while (in.atDigit()) {
        if (++digits > 5) illegalFunctionCall();
        n = n * 10 + in.takeDigit();
        skip();
      }
      if (digits == 0) {
        if (required) illegalFunctionCall();
        return 1;
      }
      return n;
    }
    // A count with a sign that may stand before it.
    long signedCount(bool& hadSign) {
      const char sign = in.peek(" ;");
      hadSign = sign == '+' || sign == '-';
      if (hadSign) in.take();
      const long n = count(true);
      return sign == '-' ? -n : n;
    }
  };

  // The unit step of a move letter (y grows downward); false for a letter that is no move.
  static bool moveOf(char letter, long& ux, long& uy) {
    static constexpr struct {
      char letter;
      int ux, uy;
    } kMoves[] = {{'U', 0, -1}, {'D', 0, 1}, {'L', -1, 0}, {'R', 1, 0},
                  {'E', 1, -1}, {'F', 1, 1}, {'G', -1, 1}, {'H', -1, -1}};
    for (const auto& m : kMoves) {
      if (m.letter == letter) {
        ux = m.ux, uy = m.uy;
        return true;
      }
    }
    return false;
  }

  void run(const Text& text, int depth) {
    if (depth > kMaxDepth) throw StopError(kOutOfMemory);
    Reader in{CommandReader(text)};
    for (;;) {
      in.skip();
      if (in.in.atEnd()) return;
      const char letter = in.in.takeUpper();
      if (long ux = 0, uy = 0; moveOf(letter, ux, uy)) {
        step(ux, uy, in.count(false));
        continue;
      }
      switch (letter) {
        case 'B':
          blind = true;
          break;
        case 'N':
          back = true;
          break;
        case 'A':
          s.d_.turtleAngle = static_cast<int>(requireIn(ranges::kTurtleAngle, in.count(true)));
          break;
        case 'C':
          s.d_.drawingColor = static_cast<int>(requireIn(ranges::kTurtleColor, in.count(true)));
          break;
        case 'S':
          s.d_.turtleScale = static_cast<int>(requireIn(ranges::kTurtleScale, in.count(true)));
          break;
        case 'M':
          movePoint(in);
          break;
        case 'X': {
          const Text& variable = in.in.reference(s.refs_);
          run(variable, depth + 1);
          break;
        }
        default:
          illegalFunctionCall();
      }
    }
  }

  // M x,y: to the point, or, with a sign before x, by (x, y) turned and scaled like the moves.
  void movePoint(Reader& in) {
    bool relative = false, ignored = false;
    long mx = in.signedCount(relative);
    if (in.in.peek(" ;") != ',') illegalFunctionCall();
    in.in.take();
    long my = in.signedCount(ignored);
    if (relative) {
      turn(mx, my);
      moveTo(s.d_.cursorX + scaled(mx), s.d_.cursorY + scaled(my));
    } else {
      moveTo(mx, my);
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
    if (!blind) {
      if (s.notes_.on) s.note({kLineMark, fromX, fromY, x, y, s.d_.drawingColor});
      pixels = drawLine(s.d_, fromX, fromY, x, y, s.d_.drawingColor);
    }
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
  settle();
  requireGraphics(d_);
  pixelsClear_ = false;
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
