// Screen modes, colours, the text cursor, text output and its scroll, the line input of a number.
#include "platform/screen.h"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/costs.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/ranges.h"
#include "platform/sound.h"
#include "platform/text.h"

namespace skyward {
namespace {

// The eight pixels of each row of a glyph (its leftmost in the high bit), value 3 where the glyph
// is set and 0 elsewhere, as the bytes of a 64-bit word in memory order.
constexpr auto kGlyphRows = [] {
  std::array<std::uint64_t, 256> t{};
  for (std::uint64_t bits = 0; bits < 256; ++bits) {
    std::uint64_t word = 0;
    for (std::uint64_t x = 0; x < 8; ++x) {
      const std::uint64_t v = (bits >> (7 - x)) & 1 ? 3 : 0;
      word |= std::endian::native == std::endian::little ? v << (8 * x) : v << (56 - 8 * x);
    }
    t[bits] = word;
  }
  return t;
}();

constexpr int kScrollRows = 24;  // line ends scroll rows 1 to 24; row 25 stays
constexpr std::size_t kLineLimit = 255;

void check(bool ok) {
  if (!ok) illegalFunctionCall();
}
// An argument that may be left out: checked when given.
void checkIn(const ranges::Range& range, std::optional<int> v) {
  if (v) requireIn(range, *v);
}

// The digits of a positive magnitude rounded to 7 significant digits, trailing zeros dropped, and
// the power of ten of the first digit.
struct Digits {
  std::string digits;
  int exponent = 0;
};

Digits sevenDigits(double magnitude) {
  // The exact decimal expansion of a single-precision value has at most about 110 significant
  // digits, so this shows it in full and the rounding below sees every digit.
  char buf[200];
  std::snprintf(buf, sizeof buf, "%.150e", magnitude);
  std::string all(1, buf[0]);
  const char* p = buf + 2;  // after "d."
  while (*p >= '0' && *p <= '9') all += *p++;
  Digits d;
  d.exponent = std::atoi(p + 1);  // after "e"
  d.digits = all.substr(0, 7);
  if (all[7] >= '5') {  // halves away from zero
    int i = 6;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.digits.pop_back();
      ++d.exponent;
    } else {
      ++d.digits[i];
    }
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

}  // namespace

Text numberText(Integer v) {
  int magnitude = std::abs(static_cast<int>(v));
  return fmt::format("{}{} ", v < 0 ? '-' : ' ', magnitude);
}

Text numberText(Real v) {
  Text out(1, v < 0 ? '-' : ' ');
  if (!std::isfinite(v)) return out + (std::isnan(v) ? "NAN " : "INF ");
  double magnitude = std::fabs(static_cast<double>(v));
  if (magnitude == 0) return " 0 ";
  Digits d = sevenDigits(magnitude);
  int k = static_cast<int>(d.digits.size());
  int e = d.exponent;
  bool plain = e <= 6 && e - (k - 1) >= -7;
  if (plain && e >= 0) {
    Text whole = d.digits.substr(0, std::min(k, e + 1));
    whole.append(static_cast<std::size_t>(std::max(0, e + 1 - k)), '0');
    out += whole;
    if (k > e + 1) out += "." + d.digits.substr(static_cast<std::size_t>(e + 1));
  } else if (plain) {
    out += "." + Text(static_cast<std::size_t>(-e - 1), '0') + d.digits;
  } else {
    out += d.digits.substr(0, 1);
    if (k > 1) out += "." + d.digits.substr(1);
    out += fmt::format("E{}{:02}", e < 0 ? '-' : '+', std::abs(e));
  }
  return out + ' ';
}

Screen::Screen(Clock& clock, KeyQueue& keyQueue, Host& host, const Font& font, TextRefs& refs)
    : clock_(clock), keyQueue_(keyQueue), host_(host), font_(font), refs_(refs) {}

Cycles Screen::work() {
  double us = charsDrawn_ *
                  (d_.mode == ScreenMode::kText ? costs::kCharTextModeUs : costs::kCharGraphicsUs) +
              scrolls_ * costs::kScrollUs + clears_ * costs::kClearScreenUs;
  charsDrawn_ = scrolls_ = clears_ = 0;
  return costs::cost(us);
}

void Screen::resetScreen() {
  homeCursors();
  d_.foreground = 7;
  d_.background = 0;
  d_.border = 0;
  d_.clearCell = Cell{};
  clearRows(1, Display::kRows);
}

void Screen::homeCursors() {
  d_.row = d_.column = 1;
  d_.cursorX = 160;
  d_.cursorY = 100;
}

void Screen::clearRows(int first, int last) {
  if (first > last) return;
  if (d_.mode == ScreenMode::kText) {
    // One row filled, then copied: the rows lie one after the other.
    auto& top = d_.cells[static_cast<std::size_t>(first - 1)];
    top.fill(d_.clearCell);
    for (int r = first + 1; r <= last; ++r) d_.cells[static_cast<std::size_t>(r - 1)] = top;
  } else {
    static_assert(sizeof(d_.pixels) == std::size_t{Display::kWidth} * Display::kHeight);
    const bool whole = first == 1 && last == Display::kRows;
    if (whole) {
      held_.kind = Held::Kind::kNone;  // every pixel it would change is cleared
      notesFromClear();
    } else {
      settle();
      notesEnd();
    }
    if (whole && pixelsClear_) return;
    if (whole) pixelsClear_ = true;
    std::memset(d_.pixels[static_cast<std::size_t>(8 * (first - 1))].data(), 0,
                std::size_t{Display::kWidth} * 8 * static_cast<std::size_t>(last - first + 1));
  }
}

void Screen::start() {
  // The screen in force is the one this object was made with; a graphics screen gives way to the
  // text screen of its width.
  const int width = d_.width;
  const bool colorShown = d_.colorShown;
  held_.kind = Held::Kind::kNone;
  std::destroy_at(&d_);  // a fresh display, made in place
  std::construct_at(&d_);
  pixelsClear_ = true;
  notesFromClear();
  d_.width = width;
  d_.colorShown = colorShown;
  resetScreen();
  d_.cursorVisible = false;
  start_ = shapeOf(d_);
  startEquipment_ = keyQueue_.peek(KeyQueue::kEquipmentByte);
  clock_.markOutput();
}

void Screen::end() {
  bool equipmentChanged = keyQueue_.peek(KeyQueue::kEquipmentByte) != startEquipment_;
  keyQueue_.poke(KeyQueue::kEquipmentByte, startEquipment_);
  if (equipmentChanged || !sameScreen(shapeOf(d_), start_)) {
    d_.mode = start_.mode;
    d_.width = start_.width;
    d_.colorShown = start_.colorShown;
    resetScreen();
    clock_.markOutput();
  }
}

void Screen::setScreenMode(int mode, std::optional<int> colorFlag) {
  requireIn(ranges::kScreenMode, mode);
  checkIn(ranges::kColorFlag, colorFlag);
  int flag = colorFlag.value_or(d_.colorFlag);
  // The flag remembered is the last one given, also when the screen stays as it is.
  d_.colorFlag = flag;
  const Shape chosen{mode == 0 ? ScreenMode::kText : ScreenMode::kGraphics,
                     mode == 0 ? d_.width : 40, mode == 0 ? flag == 1 : flag == 0};
  if (sameScreen(chosen, shapeOf(d_))) {
    clock_.charge(costs::cost(costs::kNoChangeUs));
    return;
  }
  d_.mode = chosen.mode;
  d_.width = chosen.width;
  d_.colorShown = chosen.colorShown;
  d_.graphicsBackground = 0;
  d_.palette = 1;
  resetScreen();
  clock_.markOutput();
  clock_.charge(costs::cost(costs::kSetScreenModeUs));
}

void Screen::setColor(std::optional<int> a, std::optional<int> b, std::optional<int> c) {
  for (const auto& v : {a, b, c}) checkIn(ranges::kColorArgument, v);
  if (d_.mode == ScreenMode::kText) {
    checkIn(ranges::kTextForeground, a);
    checkIn(ranges::kTextBackground, b);
    checkIn(ranges::kTextBackground, c);
    d_.foreground = a.value_or(d_.foreground);
    d_.background = b.value_or(d_.background);
    d_.border = c.value_or(d_.border);
    // A cell holds backgrounds 0..7 only: 8..15 show as n - 8.
    d_.clearCell = Cell{' ', static_cast<std::uint8_t>(d_.foreground),
                        static_cast<std::uint8_t>(d_.background & 7)};
  } else {
    // The graphics screen takes a background and a palette; a third value has no meaning there.
    checkIn(ranges::kGraphicsBackground, a);
    d_.graphicsBackground = a.value_or(d_.graphicsBackground);
    if (b) d_.palette = *b & 1;
  }
  clock_.markOutput();
  clock_.charge(costs::cost(costs::kSetColorUs));
}

void Screen::locate(std::optional<int> row, std::optional<int> column, std::optional<int> visible,
                    std::optional<int> start, std::optional<int> stop) {
  int lastRow = d_.keyLineShown ? Display::kRows - 1 : Display::kRows;
  check(!row || (*row >= 1 && *row <= lastRow));
  check(!column || (*column >= 1 && *column <= d_.width));
  checkIn(ranges::kCursorVisible, visible);
  checkIn(ranges::kCursorLine, start);
  checkIn(ranges::kCursorLine, stop);
  d_.row = row.value_or(d_.row);
  d_.column = column.value_or(d_.column);
  bool look = visible || start || stop;  // at least three values named
  if (look) {
    if (visible) d_.cursorVisible = *visible != 0;
    if (start) {
      d_.cursorStart = *start;
      d_.cursorStop = stop.value_or(*start);
    } else if (stop) {
      d_.cursorStop = *stop;
    }
    clock_.markOutput();
  }
  clock_.charge(costs::cost(costs::kLocateUs));
}

void Screen::drawCell(int row, int column, std::uint8_t ch) {
  if (d_.mode == ScreenMode::kText) {
    d_.cells[row - 1][column - 1] = Cell{ch, static_cast<std::uint8_t>(d_.foreground),
                                         static_cast<std::uint8_t>(d_.background & 7)};
  } else {
    // The whole 8 by 8 cell is drawn again: the glyph in value 3, the rest 0, a row of the
    // glyph as one word.
    settle();
    notesEnd();
    pixelsClear_ = false;
    const auto x0 = static_cast<std::size_t>(8 * (column - 1));
    const auto y0 = static_cast<std::size_t>(8 * (row - 1));
    for (std::size_t y = 0; y < 8; ++y) {
      std::memcpy(&d_.pixels[y0 + y][x0], &kGlyphRows[font_.glyphs[ch][y]], 8);
    }
  }
  ++charsDrawn_;
}

void Screen::lineEnd() {
  d_.column = 1;
  if (d_.row < kScrollRows) {
    ++d_.row;
    return;
  }
  // QUIRK: from row 24 or 25, rows 1 to 24 move up, row 24 gets the clear colour, row 25 stays.
  if (d_.mode == ScreenMode::kText) {
    for (int r = 0; r < kScrollRows - 1; ++r) d_.cells[r] = d_.cells[r + 1];
  } else {
    settle();
    notesEnd();
    for (int y = 0; y < 8 * (kScrollRows - 1); ++y) d_.pixels[y] = d_.pixels[y + 8];
  }
  clearRows(kScrollRows, kScrollRows);
  d_.row = kScrollRows;
  ++scrolls_;
}

void Screen::drawChar(std::uint8_t ch) {
  drawCell(d_.row, d_.column, ch);
  // A character in the last column takes the cursor on at once, as a line end does.
  if (d_.column >= d_.width) {
    lineEnd();
  } else {
    ++d_.column;
  }
}

void Screen::cursorBack() {
  if (d_.column > 1) {
    --d_.column;
  } else if (d_.row > 1) {
    --d_.row;
    d_.column = d_.width;
  }
}

void Screen::beep() {
  if (speaker_) speaker_->beep();
}

void Screen::writeChar(std::uint8_t ch) {
  switch (ch) {
    case 7:
      beep();
      break;
    case 10:
    case 13:
      lineEnd();
      break;
    case 12:
      clearRows(1, Display::kRows);
      homeCursors();
      ++clears_;
      break;
    case 28:  // cursor right; from the last column on to the next row
      if (d_.column >= d_.width) {
        lineEnd();
      } else {
        ++d_.column;
      }
      break;
    case 29:  // cursor left; from column 1 back to the end of the row above
      cursorBack();
      break;
    default:
      drawChar(ch);
  }
}

void Screen::printText(const Item& item, bool lineEndAfter) {
  Text chars = item.kind == Item::Kind::kText      ? item.text
               : item.kind == Item::Kind::kInteger ? numberText(item.integer)
                                                   : numberText(item.real);
  // The fit rule: an item longer than the rest of the row starts a new row, unless the cursor is
  // in column 1 already.
  auto left = static_cast<std::size_t>(d_.width - d_.column + 1);
  if (chars.size() > left && d_.column != 1) lineEnd();
  for (char c : chars) writeChar(static_cast<std::uint8_t>(c));
  if (lineEndAfter) lineEnd();
  clock_.markOutput();
  clock_.charge(costs::cost(costs::kPrintTextUs) + work());
}

void Screen::clearScreen() {
  clearRows(1, Display::kRows);
  homeCursors();
  clock_.markOutput();
  clock_.charge(costs::cost(costs::kClearScreenUs));
}

void Screen::setWidth(int n) {
  check(n == 40 || n == 80);
  if (n == d_.width) {
    clock_.charge(costs::cost(costs::kNoChangeUs));
    return;
  }
  // Only the text screen has 80 columns: from the graphics screen this is the 80-column text
  // screen. The text colours stay.
  d_.mode = ScreenMode::kText;
  d_.width = n;
  homeCursors();
  clearRows(1, Display::kRows);
  clock_.markOutput();
  clock_.charge(costs::cost(costs::kSetWidthUs));
}

void Screen::hideKeyLine() {
  // A hidden line has nothing to take off row 25, so then nothing changes.
  if (d_.keyLineShown) {
    d_.keyLineShown = false;
    clearRows(Display::kRows, Display::kRows);
    clock_.markOutput();
  }
  clock_.charge(costs::cost(costs::kHideKeyLineUs));
}

// Writes the characters, then charges `fixed` and the work they took.
void Screen::writeBare(std::string_view chars, Cycles fixed) {
  for (char c : chars) writeChar(static_cast<std::uint8_t>(c));
  clock_.markOutput();
  clock_.charge(fixed + work());
}

// The line typed at the cursor, up to Enter, each key echoed as it comes. Ctrl-Break stops the
// program with "*Break*".
Text Screen::readLine() {
  Text line;
  d_.cursorVisible = true;
  clock_.markOutput();
  for (bool ended = false; !ended;) {
    std::optional<Key> key = keyQueue_.take();
    if (!key) {
      host_.idle(clock_);
      continue;
    }
    std::uint8_t ch = key->ch;
    if (ch == 3) {
      d_.cursorVisible = false;
      throw StopError(kBreak);
    }
    if (ch == 13) {
      ended = true;
    } else if (ch == 8 || ch == 27) {
      // Backspace takes back the last character, Esc the whole line; each leaves a blank.
      std::size_t keep = ch == 8 && !line.empty() ? line.size() - 1 : 0;
      while (line.size() > keep) {
        line.pop_back();
        cursorBack();
        drawCell(d_.row, d_.column, ' ');
      }
    } else if (ch >= 32) {
      if (line.size() >= kLineLimit) {
        beep();
      } else {
        line += static_cast<char>(ch);
        drawChar(ch);
      }
    }
    // Other keys (Tab, keys without a character, the other control codes) are not taken.
    clock_.markOutput();
    clock_.charge(costs::cost(costs::kEchoUs) + work());
  }
  d_.cursorVisible = false;
  clock_.markOutput();
  return line;
}

Integer Screen::inputNumber(const Text& prompt) {
  // The call's own cost comes with the first prompt, once it is on the screen.
  Cycles fixed = costs::cost(costs::kInputNumberUs);
  for (;;) {
    writeBare(prompt + "? ", fixed);
    fixed = 0;
    const Text line = readLine();
    std::optional<double> value = readWholeNumber(line);
    if (!value) {
      writeBare("?Redo from start");
      lineEnd();
      continue;
    }
    double rounded = roundWhole(*value);  // halves away from zero
    if (!(rounded >= -32768 && rounded <= 32767)) {
      writeBare("Overflow");
      lineEnd();
      writeBare("?Redo from start");
      lineEnd();
      continue;
    }
    clock_.charge(work());
    return static_cast<Integer>(rounded);
  }
}

}  // namespace skyward
