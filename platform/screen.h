// The display: a text screen of 25 rows of 40 or 80 cells and a 320 by 200 graphics screen of
// values 0..3, with the operations that write text, draw and read a number.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/font.h"
#include "platform/key_queue.h"
#include "platform/text_refs.h"
#include "platform/types.h"

namespace skyward {

class Host;
class Speaker;

enum class ScreenMode : std::uint8_t { kText = 0, kGraphics = 1 };

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t fg = 7;  // 0..31; 16..31 blink
  std::uint8_t bg = 0;  // 0..7
  bool operator==(const Cell&) const = default;
};

// Everything that decides what the screen shows. Plain data: the renderer turns it into RGB.
struct Display {
  static constexpr int kWidth = 320, kHeight = 200, kRows = 25, kMaxColumns = 80;

  ScreenMode mode = ScreenMode::kText;
  int width = 40;          // text columns; 40 on the graphics screen
  int colorFlag = 0;       // last flag given to setScreenMode
  bool colorShown = true;  // false: shades of grey
  bool keyLineShown = false;

  int row = 1, column = 1;  // text cursor
  bool cursorVisible = false;
  int cursorStart = 6, cursorStop = 7;

  int foreground = 7, background = 0, border = 0;  // text colours
  Cell clearCell{};                                // text clear colour

  int graphicsBackground = 0;  // 0..15; 8..15 switch high intensity on
  int palette = 1;             // 0 or 1

  int cursorX = 160, cursorY = 100;  // graphics cursor, as passed (signed 16-bit)
  int drawingColor = 3;
  int turtleScale = 0, turtleAngle = 0;

  std::array<std::array<Cell, kMaxColumns>, kRows> cells{};
  std::array<std::array<std::uint8_t, kWidth>, kHeight> pixels{};

  bool highIntensity() const { return graphicsBackground >= 8; }
};

// A value printText writes.
struct Item {
  enum class Kind { kText, kInteger, kReal } kind;
  Text text;
  Integer integer = 0;
  Real real = 0;
  static Item of(Text t) { return {Kind::kText, std::move(t)}; }
  static Item of(Integer v) { return {Kind::kInteger, {}, v}; }
  static Item of(Real v) { return {Kind::kReal, {}, 0, v}; }
};

// The characters printText writes for a number: sign character, digits, one trailing blank.
Text numberText(Integer v);
Text numberText(Real v);

class Screen {
 public:
  Screen(Clock& clock, KeyQueue& keyQueue, Host& host, const Font& font, TextRefs& refs);

  // What the screen shows: any drawing held back (below) is done first.
  const Display& display() const {
    settle();
    return d_;
  }
  const Font& font() const { return font_; }

  // Program start: the text screen in force (the one this object was made with; a graphics screen
  // gives the text screen of its width), set again so that it is cleared, cursor hidden, colours 7
  // on 0, colour flag 0, function-key line hidden, drawing colour 3. The equipment byte is
  // recorded for the end.
  void start();
  // Program end: the equipment byte is put back; if it or the screen (mode, width, colour) differs
  // from the start, the starting screen is set again, which clears it.
  void end();

  void setScreenMode(int mode, std::optional<int> colorFlag = std::nullopt);
  void setColor(std::optional<int> a, std::optional<int> b = std::nullopt,
                std::optional<int> c = std::nullopt);
  // Omitted values keep theirs. The look of the cursor changes only when the call names at least
  // three values; since a value named but omitted also keeps its setting, the count named is the
  // position of the last value given: locate(r, c) moves the cursor only, locate({}, {}, 1, 6, 7)
  // shows it with lines 6 to 7. A start line without a stop line serves as both.
  void locate(std::optional<int> row, std::optional<int> column = std::nullopt,
              std::optional<int> visible = std::nullopt, std::optional<int> start = std::nullopt,
              std::optional<int> stop = std::nullopt);
  void printText(const Item& item, bool lineEnd);
  void printText(std::string_view text, bool lineEnd) { printText(Item::of(Text(text)), lineEnd); }
  void printText(Integer v, bool lineEnd) { printText(Item::of(v), lineEnd); }
  void printText(Real v, bool lineEnd) { printText(Item::of(v), lineEnd); }
  void clearScreen();
  void setWidth(int n);
  void hideKeyLine();

  void moveTo(int x, int y);
  void plot(int x, int y, int color);
  void lineTo(int x, int y, int color);
  void fillBox(int x, int y, int color);
  void circle(int x, int y, int r, int color);
  void floodFill(int x, int y, int paint, int border);
  void getSprite(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer);
  void putSprite(int x, int y, std::span<const std::uint8_t> buffer, int action);
  void drawTurtle(const Text& commands);
  // A three-character reference to a text variable for drawTurtle: code 3, then a 16-bit handle,
  // low byte first. The variable must outlive every command text that names it.
  Text stringRef(const Text& variable);

  // Writes the prompt and "? ", reads a line typed at the cursor and returns it as a number,
  // asking again on a line that is no number or lies outside -32768..32767. Ctrl-Break stops the
  // program with "*Break*".
  Integer inputNumber(const Text& prompt);

  // The sound side's beep for a key beyond the line input's 255 characters and for code 7.
  void setSpeaker(Speaker* speaker) { speaker_ = speaker; }

  // Largest number of pending runs floodFill keeps, unless set otherwise; beyond it "Out of
  // memory". A smaller store reaches that message with a small picture (the drawing tests).
  static constexpr std::size_t kFloodStore = 4096;
  void setFloodStore(std::size_t runs) { floodStore_ = runs; }

  // The whole state at once, taken as it is given: for a caller that lays out a picture to draw
  // on (testing/draw_fixture.h, for the drawing tests and fuzz targets). The program never does.
  // Its pixels may be anything, so the screen no longer takes them to be clear.
  void load(const Display& d) {
    settle();
    notesEnd();
    d_ = d;
    pixelsClear_ = false;
  }

 private:
  Clock& clock_;
  KeyQueue& keyQueue_;
  Host& host_;
  const Font& font_;
  Speaker* speaker_ = nullptr;
  // Mutable: display() does the drawing held back before it shows the pixels.
  mutable Display d_;
  TextRefs& refs_;  // stringRef handles, shared with the music language
  // The kind of screen: what a change of mode compares.
  struct Shape {
    ScreenMode mode;
    int width;
    bool colorShown;
  };
  static Shape shapeOf(const Display& d) { return {d.mode, d.width, d.colorShown}; }
  Shape start_{};                    // the screen at program start
  std::uint8_t startEquipment_ = 0;  // the equipment byte at program start

  // The screen as a change of mode leaves it: cleared, cursors home, text colours 7 on 0.
  void resetScreen();
  void writeBare(std::string_view chars, Cycles fixed = 0);
  Text readLine();
  // The text cursor to row 1, column 1, the graphics cursor to the middle (160, 100).
  void homeCursors();
  void clearRows(int first, int last);  // rows first..last with the clear colour
  // One character of printText: control codes 7, 10, 13, 12, 28 and 29 act, others are drawn.
  void writeChar(std::uint8_t ch);
  void drawChar(std::uint8_t ch);  // at the cursor, then one column right
  void drawCell(int row, int column, std::uint8_t ch);
  void lineEnd();
  void cursorBack();  // one column left, onto the row above from column 1
  void beep();
  static bool sameScreen(const Shape& a, const Shape& b) {
    return a.mode == b.mode && a.width == b.width && a.colorShown == b.colorShown;
  }
  // The work done since the last charge: characters drawn, scrolls, clears.
  Cycles work();
  int charsDrawn_ = 0, scrolls_ = 0, clears_ = 0;

  // The graphics pixels are all 0: nothing has been drawn since they were last cleared, so a
  // clear of the whole screen has nothing to do. Every drawing operation sets it false.
  bool pixelsClear_ = true;

  // The last small sprite put, as its bytes and as the words of pixel values they unpack to
  // (each row's words, eight pixels a word, the last one holding the row's rest): a sprite put
  // again with the same bytes is combined from the words without unpacking it again, and costs
  // what was reckoned for it.
  static constexpr std::size_t kSpriteCacheBytes = 512, kSpriteCacheWords = 256;
  struct SpriteCache {
    std::size_t size = 0;  // bytes held; 0: none
    Cycles cost = 0;       // what a put of it costs
    std::array<std::uint8_t, kSpriteCacheBytes> bytes{};
    std::array<std::uint64_t, kSpriteCacheWords> words{};
    // The words with a pixel other than 0 (those beyond the sprite's width cleared), and where
    // each lies from the sprite's top left corner on the screen: all an XOR or OR put changes.
    std::size_t inked = 0;
    std::size_t reach = 0;  // one past the last byte those words touch, from the corner
    std::array<std::uint16_t, kSpriteCacheWords> inkAt{};
    std::array<std::uint64_t, kSpriteCacheWords> ink{};
  };
  SpriteCache sprite_;
  void keepSprite(std::span<const std::uint8_t> bytes, int w, int h);

  // Drawing held back until something reads or writes the pixels (every drawing operation, the
  // text on the graphics screen, a clear, display()): the last exclusive-or put of the kept
  // sprite, which a put of the same sprite at the same corner takes back (the sights erased and
  // drawn again where they stood), or a row of circles of one centre wholly on the screen (a
  // ground burst), done at once from what the last such row with the same radii and colours
  // left on the screen. Only the pixels wait: the cursor, the colour and the clock move at the
  // call as before.
  static constexpr std::size_t kHeldCircles = 64;
  static constexpr std::size_t kCircleRowLeast = 8;  // a shorter row is not kept
  struct Held {
    enum class Kind : std::uint8_t { kNone, kSprite, kCircles } kind = Kind::kNone;
    std::size_t at = 0;  // the sprite's corner or the circles' centre, as a place in the pixels
    std::size_t count = 0;
    std::array<std::uint8_t, kHeldCircles> radius{}, colour{};
  };
  // The pixels a row of circles leaves, by words from the centre (each word's mask, 0xFF in
  // each byte it sets, and its values), for the radii and colours it was made from. One is kept
  // for each thread, whatever screen it draws on: the ground bursts of every game are the same.
  struct CircleRow {
    std::size_t count = 0;
    std::array<std::uint8_t, kHeldCircles> radius{}, colour{};
    std::vector<std::int32_t> at;
    std::vector<std::uint64_t> mask, value;
    std::ptrdiff_t reach = 0;  // one past the last byte a word touches, from the centre
  };
  mutable Held held_;
  void settle() const {
    if (held_.kind != Held::Kind::kNone) settleHeld();
  }
  void settleHeld() const;
  static void keepCircleRow(CircleRow& row);

  // Drawing: the store of pending flood-fill runs and the turtle's reader.
  std::size_t floodStore_ = kFloodStore;
  // floodFill's map of closed pixels, kept for its room; each row is written before it is read,
  // so the map is never cleared (a fill touches only the rows it looks at). It means nothing
  // between fills: a copied screen starts without one.
  struct FillMap {
    std::unique_ptr<std::uint8_t[]> bytes;
    FillMap() = default;
    FillMap(const FillMap&) {}
    FillMap& operator=(const FillMap&) { return *this; }
    FillMap(FillMap&&) = default;
    FillMap& operator=(FillMap&&) = default;
    ~FillMap() = default;
  };
  FillMap fillClosed_;
  struct Turtle;

  // The drawing done since the whole graphics screen was last cleared, while all of it is of the
  // kinds noted here (points, lines, boxes, circles, fills): the pixels are then what those
  // calls make of a clear screen, and a fill noted after the same calls as before (the splash's
  // and the ground's, in every run) paints the runs it painted then, found without looking.
  // Anything else drawn (a sprite, text, a scroll, a part cleared, a screen loaded) ends the
  // notes until the next clear of the whole screen.
  struct Mark {
    std::int32_t kind = 0, a = 0, b = 0, c = 0, d = 0, e = 0;
    bool operator==(const Mark&) const = default;
  };
  struct FillRuns;  // what a fill painted, and its cost
  struct Tape;      // the marks of drawing seen before, up to a fill, with what it painted
  static constexpr std::size_t kMostMarks = 256;
  struct Notes {
    bool on = false;
    unsigned candidates = 0;      // the tapes kept whose first marks are these
    const void* tapes = nullptr;  // of this thread: a game on a fiber may go on on another
    std::vector<Mark> marks;
    std::vector<std::shared_ptr<const FillRuns>> fills;  // each fill's runs, in turn
  };
  Notes notes_;
  void notesFromClear();
  void notesEnd() { notes_.on = false; }
  // Notes a call; for a fill, returns what it painted after the same calls before, if it did.
  std::shared_ptr<const FillRuns> note(const Mark& m);
  void keepTape();  // the notes as a tape, for the next screen cleared
  // A few tapes for each thread, whatever screen it draws on: the splash's and the ground's.
  static constexpr std::size_t kTapes = 4;
  static std::array<Tape, kTapes>& keptTapes();
};

}  // namespace skyward
