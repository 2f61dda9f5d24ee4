// The window's pieces that need no display: key mapping, recording, pacing, the picture's place,
// the time of day, the tone ring and the text cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

#include "hosts/live/cursor.h"
#include "hosts/live/key_map.h"
#include "hosts/live/live_host.h"
#include "hosts/live/pacing.h"
#include "hosts/live/pad.h"
#include "hosts/live/picture.h"
#include "hosts/live/recorder.h"
#include "hosts/live/screenshot_name.h"
#include "platform/sound.h"

namespace skyward {
namespace {

using keymap::Mods;
namespace usage = keymap::usage;

// Feeds literal inputs to the live window's helper functions and compares the results with values
// worked out by hand. Most tests walk a table of cases and name the current one with SCOPED_TRACE,
// so a failure tells which row broke. Where an object has state, such as the recorder, the
// throttle or the held controller direction, the order of the calls is part of what is tested. The
// picture tests share small helpers that build an image, paint it into a buffer and pack a colour
// for comparison. Times are passed in as numbers, so no test waits on a real clock.
TEST(WindowKeys, PressesOfKeysWithoutText) {
  // Position is the physical key and symbol is what the layout puts on it. A key without a symbol
  // has 0 there.
  struct Case {
    const char* name;
    int position, symbol;
    Mods mods;
    // An empty result means that this press gives no key here, for instance because the character
    // arrives as text instead.
    std::optional<Key> key;
  };
  // A Key is a character and a scan code, with character 0 for keys such as the arrows. Ctrl+C
  // goes by symbol and not by position: position 12 with symbol 'c' gives {3, 70}, while the C
  // position with symbol 'j' gives nothing. The first two modifiers are Ctrl and NumLock. NumLock
  // turns keypad 8 from Up into text, so only one of the two paths may answer for it.
  const Case cases[] = {
      {"Enter", usage::kReturn, '\r', {}, Key{13, 28}},
      {"keypad Enter", usage::kKpEnter, 0, {}, Key{13, 28}},
      {"Esc", usage::kEscape, 27, {}, Key{27, 1}},
      {"Backspace", usage::kBackspace, 8, {}, Key{8, 14}},
      {"Tab", usage::kTab, 9, {}, Key{9, 15}},
      {"Up", usage::kUp, 0, {}, Key{0, 72}},
      {"Down", usage::kDown, 0, {}, Key{0, 80}},
      {"Left", usage::kLeft, 0, {}, Key{0, 75}},
      {"Right", usage::kRight, 0, {}, Key{0, 77}},
      {"F1", usage::kF1, 0, {}, Key{0, 59}},
      {"F10", usage::kF10, 0, {}, Key{0, 68}},
      {"F11 is no key of the machine", usage::kF10 + 1, 0, {}, std::nullopt},
      {"Ctrl+Pause", usage::kPause, 0, {true, false}, Key{3, 70}},
      {"Pause alone", usage::kPause, 0, {}, std::nullopt},
      {"Ctrl+C", usage::kC, 'c', {true, false}, Key{3, 70}},
      {"Ctrl+C where the layout puts C elsewhere", 12, 'c', {true, false}, Key{3, 70}},
      {"Ctrl on the C position of another layout", usage::kC, 'j', {true, false}, std::nullopt},
      {"C alone types text instead", usage::kC, 'c', {}, std::nullopt},
      {"keypad 8, NumLock off", usage::kKp8, 0, {false, false}, Key{0, 72}},
      {"keypad 2, NumLock off", usage::kKp2, 0, {false, false}, Key{0, 80}},
      {"keypad 4, NumLock off", usage::kKp4, 0, {false, false}, Key{0, 75}},
      {"keypad 6, NumLock off", usage::kKp6, 0, {false, false}, Key{0, 77}},
      {"keypad 8, NumLock on types text", usage::kKp8, 0, {false, true}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keymap::keyFromPress(c.position, c.symbol, c.mods), c.key);
  }
}

// A shifted character shares the scan code of its key, so only the character part tells the two
// apart. Printable ASCII runs from 32 to 126. 31 and 127 lie just outside it and 0xE9 far outside,
// and these must give no key.
TEST(WindowKeys, CharactersWithTheirScanCodes) {
  struct Case {
    unsigned char ch;
    std::optional<Key> key;
  };
  // The capitals H P M K steer like the arrows by their characters, so they must keep them.
  const Case cases[] = {
      {'a', Key{'a', 30}},   {'H', Key{'H', 35}}, {'P', Key{'P', 25}},  {'M', Key{'M', 50}},
      {'K', Key{'K', 37}},   {'y', Key{'y', 21}}, {'N', Key{'N', 49}},  {'1', Key{'1', 2}},
      {'0', Key{'0', 11}},   {'9', Key{'9', 10}}, {' ', Key{' ', 57}},  {'"', Key{'"', 40}},
      {'\\', Key{'\\', 43}}, {'~', Key{'~', 41}}, {'-', Key{'-', 12}},  {'.', Key{'.', 52}},
      {31, std::nullopt},    {127, std::nullopt}, {0xE9, std::nullopt},
  };
  for (const auto& c : cases) {
    // Printed as a number, because a character such as 31 would not be readable in the trace.
    SCOPED_TRACE(static_cast<int>(c.ch));
    EXPECT_EQ(keymap::keyFromChar(c.ch), c.key);
  }
}

// The recorder leaves out a key that has no script token, so a key the window can type but not
// name would vanish from a recording. This sweep ties the two mappings together: whatever either
// function returns must have a token.
TEST(WindowKeys, EveryKeyTheWindowTypesCanBeRecorded) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int c = 0; c < 256; ++c) {
    if (auto k = keymap::keyFromChar(static_cast<unsigned char>(c))) {
      SCOPED_TRACE(c);
      EXPECT_TRUE(keymap::scriptToken(*k).has_value());
    }
  }
  for (int position = 0; position < 256; ++position) {
    for (bool ctrl : {false, true}) {
      for (bool numLock : {false, true}) {
        // The symbol stays 'c' so that the Ctrl rounds also reach the Ctrl+C rule, which looks at
        // the symbol, while the position runs through the fixed keys.
        if (auto k = keymap::keyFromPress(position, 'c', {ctrl, numLock})) {
          SCOPED_TRACE(position);
          EXPECT_TRUE(keymap::scriptToken(*k).has_value());
        }
      }
    }
  }
}

// Tokens must read back as script text. A '#' would start a comment there, so it is written inside
// quotes, and a quote is written as an escaped quote inside quotes. Scan codes 71 and 69 without a
// character, and characters 1 and 200, have no spelling and give an empty result.
TEST(WindowKeys, ScriptTokens) {
  struct Case {
    Key key;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {{13, 28}, "Enter"},     {{27, 1}, "Esc"},         {{8, 14}, "Backspace"},
      {{9, 15}, "Tab"},        {{32, 57}, "Space"},      {{3, 70}, "Ctrl-Break"},
      {{0, 72}, "Up"},         {{0, 80}, "Down"},        {{0, 75}, "Left"},
      {{0, 77}, "Right"},      {{0, 59}, "F1"},          {{0, 68}, "F10"},
      {{'a', 30}, "a"},        {{'H', 35}, "H"},         {{'#', 4}, "\"#\""},
      {{'"', 40}, "\"\\\"\""}, {{0, 71}, std::nullopt},  {{0, 69}, std::nullopt},
      {{1, 0}, std::nullopt},  {{200, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token.value_or("(none)"));
    EXPECT_EQ(keymap::scriptToken(c.key), c.token);
  }
}

// The way in's own keys, as the window and the page both do them: full screen is the way in's
// own doing, the rest are events; held down, only the volume repeats.
TEST(WindowKeys, OwnKeysDoTheSameInEveryWayIn) {
  using keymap::HostKey;
  using Kind = LiveEvent::Kind;
  struct Case {
    HostKey key;
    // True for the repeats a held key sends, false for the first press.
    bool repeat;
    bool taken;  // the program does not see it
    std::optional<Kind> event;
    bool fullscreen;
  };
  // A held key is still taken even when it does nothing, otherwise its repeats would leak through
  // to the program. Full screen toggles on the first press only, since each repeat would switch it
  // back again. Only kNone is passed on.
  const Case cases[] = {
      {HostKey::kNone, false, false, std::nullopt, false},
      {HostKey::kNone, true, false, std::nullopt, false},
      {HostKey::kFullscreen, false, true, std::nullopt, true},
      {HostKey::kFullscreen, true, true, std::nullopt, false},
      {HostKey::kScreenshot, false, true, Kind::kScreenshot, false},
      {HostKey::kScreenshot, true, true, std::nullopt, false},
      {HostKey::kPause, false, true, Kind::kPause, false},
      {HostKey::kPause, true, true, std::nullopt, false},
      {HostKey::kMute, false, true, Kind::kMute, false},
      {HostKey::kMute, true, true, std::nullopt, false},
      {HostKey::kVolumeUp, false, true, Kind::kVolumeUp, false},
      {HostKey::kVolumeUp, true, true, Kind::kVolumeUp, false},
      {HostKey::kVolumeDown, false, true, Kind::kVolumeDown, false},
      {HostKey::kVolumeDown, true, true, Kind::kVolumeDown, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.key) << (c.repeat ? " held" : ""));
    // The callbacks only record what they were asked to do, so the order, the number and the
    // absence of calls can all be checked afterwards.
    std::vector<Kind> pushed;
    int toggled = 0;
    const bool taken = doHostKey(
        c.key, c.repeat, [&](Kind k) { pushed.push_back(k); }, [&] { ++toggled; });
    EXPECT_EQ(taken, c.taken);
    // Comparing the whole list also catches an event pushed twice or one pushed beside the
    // expected one.
    EXPECT_EQ(pushed, c.event ? std::vector<Kind>{*c.event} : std::vector<Kind>{});
    EXPECT_EQ(toggled, c.fullscreen ? 1 : 0);
  }
}

// The window and the page name a screenshot alike; a name taken gives way to the next number.
TEST(WindowKeys, ScreenshotsAreNamedByTheirLocalTime) {
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so month 0 must come out as 01. The
  // one-digit fields check the padding to two digits.
  local.tm_year = 2027 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 3;
  local.tm_hour = 7;
  local.tm_min = 5;
  local.tm_sec = 9;
  const std::string stem = screenshotStem(local);
  EXPECT_EQ(stem, "skyward-20270103-070509");
  EXPECT_EQ(screenshotName(stem), "skyward-20270103-070509.png");
  // The second argument is how many names were already tried, and the suffix is one more than
  // that: 1 gives -2 and 9 gives -10. With no argument there is no suffix.
  EXPECT_EQ(screenshotName(stem, 1), "skyward-20270103-070509-2.png");
  EXPECT_EQ(screenshotName(stem, 9), "skyward-20270103-070509-10.png");
}

// The header holds what a replay needs to start at the same time of day. Keys pressed at the same
// time each get a line of their own, in the order they came.
TEST(WindowRecorder, WritesTheStartTimeAndOneLinePerKey) {
  std::ostringstream out;
  KeyRecorder r(out);
  // Each field of the start time is padded to two digits, so {9, 5, 3, 7} becomes 09:05:03.07. A
  // speed of 1.0 adds no line.
  r.header({9, 5, 3, 7}, 1.0);
  r.key(12, {'3', 4});
  r.key(12, {13, 28});
  r.key(40, {0, 71});  // a key no token names is left out
  r.key(1500, {0, 72});
  EXPECT_EQ(out.str(),
            "# skyward recording, format 2, costs 1; --clock 09:05:03.07\n"
            "12 3\n12 Enter\n1500 Up\n");

  std::ostringstream fast;
  // The recorder is a temporary that writes into the stream, so the text can still be read once it
  // is gone. A speed other than 1 adds a second comment line.
  KeyRecorder(fast).header({23, 59, 59, 99}, 2.5);
  EXPECT_EQ(fast.str(),
            "# skyward recording, format 2, costs 1; --clock 23:59:59.99\n"
            "# recorded with --speed 2.5\n");
}

// Both directions round down, so a trip from cycles to nanoseconds and back can lose a cycle. One
// cycle is 838.1 ns: 838 ns is not yet a whole cycle, 839 ns is.
TEST(WindowPacing, ConversionsAreExactAndDoNotOverflow) {
  using pacing::cyclesFromNs;
  using pacing::nsFromCycles;
  EXPECT_EQ(nsFromCycles(kTimerHz), pacing::kNsPerSecond);
  EXPECT_EQ(cyclesFromNs(pacing::kNsPerSecond), kTimerHz);
  EXPECT_EQ(nsFromCycles(1), 838);  // 838.1 ns, rounded down
  EXPECT_EQ(cyclesFromNs(838), 0);
  EXPECT_EQ(cyclesFromNs(839), 1);
  // Ten days are about 1.03e12 cycles. Multiplied by 1e9 before dividing, that is about 1e21, far
  // past the 9.2e18 a signed 64-bit number holds, so the conversion has to be split up or done
  // wider.
  Cycles tenDays = kTimerHz * 86400 * 10 + 12345;
  // The added nanosecond makes up for the one lost by rounding down; without it the result could
  // be one cycle short.
  EXPECT_EQ(cyclesFromNs(nsFromCycles(tenDays) + 1), tenDays);
  // The same danger for samples: 8.64e14 ns times 48000 is about 4.1e19, also too big for 64
  // signed bits.
  EXPECT_EQ(pacing::samplesFromNs(pacing::kNsPerSecond * 86400 * 10, 48000), 48000LL * 864000);
}

TEST(WindowPacing, ThrottleAndBlink) {
  // The first call is due whatever its time. After that, only a call that was due moves the mark:
  // 107 is 7 past 100 and is refused, and 108 still counts from 100. Had the refusal moved the
  // mark, 108 would be just 1 past it.
  pacing::Every every(8);
  EXPECT_TRUE(every.due(100));
  EXPECT_FALSE(every.due(107));
  EXPECT_TRUE(every.due(108));
  EXPECT_FALSE(every.due(110));

  // The blink is on for 270 ms and dark for the next 270, with the change falling exactly on the
  // boundary.
  const std::int64_t ms = pacing::kNsPerMs;
  EXPECT_TRUE(pacing::blinkOn(0));
  EXPECT_TRUE(pacing::blinkOn(269 * ms));
  EXPECT_FALSE(pacing::blinkOn(270 * ms));
  EXPECT_TRUE(pacing::blinkOn(540 * ms));
}

TEST(WindowPicture, TheWindowAtTheStart) {
  using picture::Aspect;
  using picture::Size;
  struct Case {
    const char* name;
    // Empty when no scale was asked for, which lets the window choose its own size.
    std::optional<int> scale;
    Aspect aspect;
    std::optional<Size> desktop;
    Size size;
    // The whole scale in use, or 0 when the size is not a whole multiple.
    int used;
    // Set only when a requested scale had to be cut down, not when the automatic size turns out
    // smaller than three times.
    bool shrunk;
  };
  // One screen is 320x240 at 4:3 and 320x200 with square pixels. On a 1024x700 desktop 960x720 is
  // too tall, so the height rules: 700 * 4 / 3 = 933, scale 0. A requested 6 would need a height
  // of 1440, but 1080 / 240 leaves room for 4. With square pixels 1080 / 200 leaves room for 5. On
  // a desktop smaller than one screen the size stays at scale 1.
  const Case cases[] = {
      {"three times, 4:3",
       std::nullopt,
       Aspect::kFourThree,
       Size{1920, 1080},
       {960, 720},
       3,
       false},
      {"no desktop known", std::nullopt, Aspect::kFourThree, std::nullopt, {960, 720}, 3, false},
      {"the largest 4:3 that fits",
       std::nullopt,
       Aspect::kFourThree,
       Size{1024, 700},
       {933, 700},
       0,
       false},
      {"never below one screen",
       std::nullopt,
       Aspect::kFourThree,
       Size{300, 200},
       {320, 240},
       1,
       false},
      {"square pixels", std::nullopt, Aspect::kSquare, Size{1920, 1080}, {960, 600}, 3, false},
      {"a scale that fits", 4, Aspect::kFourThree, Size{1920, 1080}, {1280, 960}, 4, false},
      {"a scale too big", 6, Aspect::kFourThree, Size{1920, 1080}, {1280, 960}, 4, true},
      {"square, too big", 6, Aspect::kSquare, Size{1920, 1080}, {1600, 1000}, 5, true},
      {"scale 1 on a tiny desktop", 1, Aspect::kFourThree, Size{200, 100}, {320, 240}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = picture::startSize(c.scale, c.aspect, c.desktop);
    EXPECT_EQ(s.size, c.size);
    EXPECT_EQ(s.scale, c.used);
    EXPECT_EQ(s.shrunk, c.shrunk);
  }
}

TEST(WindowPicture, PlacedAt43Centred) {
  using picture::Aspect;
  struct Case {
    int w, h;
    Aspect aspect;
    picture::Rect r;
  };
  // The side that runs out first sets the size and the rest is split evenly. At 1920x1080 the
  // width is 1080 * 4 / 3 = 1440, leaving (1920 - 1440) / 2 = 240 on the left. At 1000x800 the
  // height is 750, leaving 25 above. A 300x200 window is smaller than one screen, so the picture
  // keeps 320x240 and the offsets go negative, cutting the same amount from opposite edges.
  const Case cases[] = {
      {960, 720, Aspect::kFourThree, {0, 0, 960, 720}},
      {1920, 1080, Aspect::kFourThree, {240, 0, 1440, 1080}},
      {1000, 800, Aspect::kFourThree, {0, 25, 1000, 750}},
      {960, 600, Aspect::kSquare, {0, 0, 960, 600}},
      {300, 200, Aspect::kFourThree, {-10, -20, 320, 240}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(picture::place(c.w, c.h, c.aspect), c.r);
  }
}

// An image whose every pixel has its own colour.
Image distinctImage(int w, int h) {
  Image image{w, h, {}};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The casts keep the low eight bits, so red wraps as x grows while neighbours in a row still
      // differ. Blue has its lowest bit set, so no pixel packs to 0, the value the window buffers
      // below start with.
      image.rgb.insert(image.rgb.end(),
                       {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y),
                        static_cast<std::uint8_t>((x * 13 + y * 5) | 1)});
    }
  }
  return image;
}

// Paints the whole image into a buffer of exactly the size of the place. The place must therefore
// start at 0,0, because paint counts its offset from the start of the buffer.
std::vector<std::uint32_t> painted(const Image& image, const picture::Rect& place) {
  // The filler has a non-zero top byte, which a packed colour does not have, so a pixel left
  // unpainted cannot pass for a right one.
  std::vector<std::uint32_t> out(static_cast<std::size_t>(place.w * place.h), 0xDEADBEEF);
  auto ax = picture::axisFor(image.width, place.w), ay = picture::axisFor(image.height, place.h);
  picture::paint(image, place, ax, ay, place, {}, out.data(), place.w);
  return out;
}

// Gives 0x00RRGGBB, the layout paint writes: {0x55, 0x11, 0x22} becomes 0x00551122.
std::uint32_t packed(Rgb c) {
  return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
}

TEST(WindowPicture, SharpAtAnySize) {
  struct Case {
    int imageW, imageH, w, h;
    int mixedColumns, mixedRows;  // output columns and rows that mix two image pixels
  };
  // A border between image pixels that falls inside an output pixel forces a mix. At 3.6 rows per
  // image row the borders lie at 3.6, 7.2, 10.8, 14.4 and 18, so four of five are mixed: 200 * 4 /
  // 5 = 160. At 1.5 across every second border is whole, which gives 640 / 2 = 320 mixed columns.
  const Case cases[] = {
      // At most one output pixel mixes at each border of two image pixels.
      {320, 200, 960, 720, 0, 160},    // 3 across, 3.6 down
      {640, 200, 960, 720, 320, 160},  // the wide text screen: 1.5 across
      {320, 200, 1600, 1200, 0, 0},    // whole factors: 5 and 6
      {320, 200, 1440, 1080, 160, 160},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.imageW << " into " << c.w << "x" << c.h);
    Image image = distinctImage(c.imageW, c.imageH);
    picture::Rect place{0, 0, c.w, c.h};
    auto out = painted(image, place);
    auto ax = picture::axisFor(c.imageW, c.w), ay = picture::axisFor(c.imageH, c.h);
    // A weight above 0 marks an output pixel that takes part of its colour from a second image
    // pixel.
    EXPECT_EQ(std::count_if(ax.weight.begin(), ax.weight.end(), [](int v) { return v > 0; }),
              c.mixedColumns);
    EXPECT_EQ(std::count_if(ay.weight.begin(), ay.weight.end(), [](int v) { return v > 0; }),
              c.mixedRows);
    // Scaled back, by the centre of each image pixel's area, the picture is the image again.
    for (int y = 0; y < c.imageH; ++y) {
      for (int x = 0; x < c.imageW; ++x) {
        // Twice the index plus one over twice the size is the centre in whole numbers. At 3
        // across, image column 0 covers output columns 0 to 2 and gives 960 / 640 = 1, the middle
        // one, away from mixed borders.
        int ox = (2 * x + 1) * c.w / (2 * c.imageW), oy = (2 * y + 1) * c.h / (2 * c.imageH);
        if (out[static_cast<std::size_t>(oy * c.w + ox)] != packed(image.at(x, y))) {
          ADD_FAILURE() << "image pixel " << x << "," << y;
          // Stops at the first wrong pixel, since a broken scaler would otherwise report up to
          // 128000 of them.
          return;
        }
      }
    }
  }
}

// The window repaints only what differs between two frames. This holds only if the patches, laid
// over the old picture, leave the same pixels as a full repaint.
TEST(WindowPicture, PaintingWhatChangedGivesTheWholePicture) {
  Image before = distinctImage(320, 200);
  Image after = before;
  // Opposite corners test the edges. The two neighbours in row 57 must share one rectangle, so
  // five changed pixels give four rectangles.
  for (auto [x, y] : {std::pair{0, 0}, {319, 199}, {100, 57}, {101, 57}, {5, 130}}) {
    // Three bytes per pixel, so this index is the red byte. Flipping all its bits is sure to
    // change it.
    after.rgb[static_cast<std::size_t>((y * 320 + x) * 3)] ^= 0xFF;
  }
  const picture::Rect place{10, 4, 960, 720};
  // The window is larger than the picture on all sides, so a patch that strays into the margin
  // shows up in the comparison.
  const int w = 980, h = 730;
  auto ax = picture::axisFor(320, place.w), ay = picture::axisFor(200, place.h);
  std::vector<std::uint32_t> window(static_cast<std::size_t>(w * h), 0), whole = window;
  picture::paint(before, place, ax, ay, place, {}, window.data(), w);
  auto changed = picture::changes(before, after);
  EXPECT_EQ(changed.size(), 4u);  // rows 0, 57, 130 and 199 lie in four bands
  for (const auto& c : changed) {
    // The reach must include output pixels that only partly show the changed one. Image row 57
    // spans 205.2 to 208.8 within the picture, so rows 205 to 208 need painting, although the
    // first and last also show its neighbours. A smaller reach would leave old colour there.
    picture::paint(after, place, ax, ay, picture::reach(ax, ay, place, c), {}, window.data(), w);
  }
  picture::paint(after, place, ax, ay, place, {}, whole.data(), w);
  EXPECT_TRUE(window == whole);
  // Equal images give no rectangles, so an unchanged frame costs no painting.
  EXPECT_TRUE(picture::changes(after, after).empty());
}

TEST(WindowKeys, AGameControllerSteersFiresAndTypesEnter) {
  namespace pad = keymap::pad;
  struct Button {
    int button;
    std::optional<Key> key;
  };
  // Buttons give the same Key values as the keyboard, so the program cannot tell them apart. A
  // button without a meaning gives nothing.
  const Button buttons[] = {
      {pad::kSouth, Key{27, 1}},
      {pad::kStart, Key{13, 28}},
      {pad::kDpadUp, Key{0, 72}},
      {pad::kDpadDown, Key{0, 80}},
      {pad::kDpadLeft, Key{0, 75}},
      {pad::kDpadRight, Key{0, 77}},
      {1, std::nullopt},
      {4, std::nullopt},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.button);
    EXPECT_EQ(pad::keyFromButton(b.button), b.key);
  }
  struct Stick {
    int x, y;
    std::optional<Key> key;
  };
  // Y grows downwards, so 32767 is Down and -20000 is Up. The dead zone ends somewhere between
  // 10000 and 11000. Beyond it the axis pushed further wins: 20000,-25000 is Up. On a tie the
  // horizontal one wins, so 25000,25000 is Right.
  const Stick sticks[] = {
      {0, 0, std::nullopt},        {10000, -10000, std::nullopt}, {11000, 0, Key{0, 77}},
      {-32768, 0, Key{0, 75}},     {0, 32767, Key{0, 80}},        {0, -20000, Key{0, 72}},
      {20000, -25000, Key{0, 72}}, {25000, 25000, Key{0, 77}},
  };
  for (const auto& s : sticks) {
    SCOPED_TRACE(testing::Message() << s.x << "," << s.y);
    EXPECT_EQ(pad::keyFromStick(s.x, s.y), s.key);
  }
}

// A direction held on the d-pad or the stick types its arrow again after 300 ms, then every 60 ms,
// until it is let go; the standard gamepad layout's buttons map to the same buttons.
TEST(WindowKeys, AHeldControllerDirectionRepeatsUntilLetGo) {
  const std::int64_t ms = pacing::kNsPerMs;
  const Key up{0, scan::kUp}, right{0, scan::kRight}, esc{27, scan::kEsc};
  namespace pad = keymap::pad;
  PadKeys keys;
  // A press types its key at once and starts the 300 ms wait. Later repeats come only from calls
  // to repeat, which the caller makes with its own time.
  EXPECT_EQ(keys.button(pad::kDpadUp, true, 0), up);
  EXPECT_EQ(keys.repeat(299 * ms), std::nullopt);
  EXPECT_EQ(keys.repeat(300 * ms), up);
  EXPECT_EQ(keys.repeat(330 * ms), std::nullopt);
  // Tells the caller when to call again. The next repeat counts from the one at 300 ms; the
  // refused call at 330 ms does not push it back.
  EXPECT_EQ(keys.nextNs(), 360 * ms);
  EXPECT_EQ(keys.repeat(360 * ms), up);
  EXPECT_EQ(keys.button(pad::kDpadUp, false, 400 * ms), std::nullopt);
  // Without the release a repeat would have been due since 420 ms.
  EXPECT_EQ(keys.repeat(1000 * ms), std::nullopt);
  // Fire repeats nothing.
  EXPECT_EQ(keys.button(pad::kSouth, true, 0), esc);
  // Empty means that nothing is held and there is nothing to wait for.
  EXPECT_EQ(keys.nextNs(), std::nullopt);
  // The stick: a new direction once, then held; the middle lets go.
  EXPECT_EQ(keys.stick(30000, 0, 0), right);
  // A small move in the same direction neither types again nor restarts the wait: the repeat still
  // comes at 300 ms, not 310.
  EXPECT_EQ(keys.stick(31000, 100, 10 * ms), std::nullopt);
  EXPECT_EQ(keys.repeat(300 * ms), right);
  EXPECT_EQ(keys.stick(0, 0, 320 * ms), std::nullopt);
  EXPECT_EQ(keys.repeat(400 * ms), std::nullopt);
  EXPECT_EQ(keys.stick(0, -30000, 500 * ms), up);
  // Drops the held direction without a stick or button event. It was pushed at 500 ms, so a repeat
  // would have been due from 800 ms on.
  keys.release();
  EXPECT_EQ(keys.repeat(900 * ms), std::nullopt);

  // Left is the index in the standard gamepad layout, right the button it stands for. Indices
  // without a use here give nothing.
  const std::pair<int, std::optional<int>> standard[] = {
      {0, pad::kSouth},     {9, pad::kStart},      {12, pad::kDpadUp}, {13, pad::kDpadDown},
      {14, pad::kDpadLeft}, {15, pad::kDpadRight}, {1, std::nullopt},  {8, std::nullopt},
  };
  for (const auto& [index, button] : standard) EXPECT_EQ(pad::buttonOfStandard(index), button);
}

// The way in's own keys, which never reach the program.
TEST(WindowKeys, TheHostsOwnKeys) {
  using keymap::HostKey;
  struct Case {
    int position, symbol;
    Mods mods;
    HostKey key;
  };
  // Modifiers decide as much as the key does. Pause alone pauses, but with Ctrl it is left for the
  // program as Ctrl-Break. Enter needs the third modifier to switch full screen, and the same
  // modifier takes Ctrl+M away from mute so that layouts can type with it.
  const Case cases[] = {
      {usage::kF11, 0, {}, HostKey::kFullscreen},
      {usage::kReturn, 13, {false, false, true}, HostKey::kFullscreen},
      {usage::kReturn, 13, {}, HostKey::kNone},
      {usage::kF12, 0, {}, HostKey::kScreenshot},
      {usage::kF12, 0, {true, false, false}, HostKey::kNone},
      {usage::kPause, 0, {}, HostKey::kPause},
      {usage::kPause, 0, {true, false, false}, HostKey::kNone},  // Ctrl-Break
      {usage::kM, 'm', {true, false, false}, HostKey::kMute},
      {usage::kM, 'm', {}, HostKey::kNone},                   // the letter
      {usage::kM, 'm', {true, false, true}, HostKey::kNone},  // AltGr
      {usage::kPageUp, 0, {}, HostKey::kVolumeUp},
      {usage::kPageDown, 0, {}, HostKey::kVolumeDown},
      {usage::kF10, 0, {}, HostKey::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(keymap::hostKeyFromPress(c.position, c.symbol, c.mods), c.key);
    // None of them types a key as well.
    if (c.key != HostKey::kNone && c.key != HostKey::kFullscreen) {
      // A key that answered to both functions would act on the window and reach the program too.
      // Full screen is left out because one of its forms shares the Enter key's position.
      EXPECT_EQ(keymap::keyFromPress(c.position, c.symbol, c.mods), std::nullopt);
    }
  }
}

TEST(LiveTime, TimeOfDayFollowsVirtualTime) {
  struct Case {
    TimeOfDay start;
    Cycles now;
    TimeOfDay expected;
  };
  // Dividing kTimerHz by 100 drops the fraction, so that many cycles fall just short of a
  // hundredth and one more is needed to reach it. From 23:59:59.99 that step carries through every
  // field and wraps to midnight. Three days and 61 seconds give 00:01:01, since whole days drop
  // out.
  const Case cases[] = {
      {{12, 34, 56, 50}, 0, {12, 34, 56, 50}},
      {{12, 34, 56, 50}, kTimerHz, {12, 34, 57, 50}},
      {{12, 34, 56, 50}, kTimerHz / 100, {12, 34, 56, 50}},  // 9.99 ms: hundredths round down
      {{12, 34, 56, 50}, kTimerHz / 100 + 1, {12, 34, 56, 51}},
      {{12, 59, 59, 99}, kTimerHz / 100 + 1, {13, 0, 0, 0}},
      {{23, 59, 59, 99}, kTimerHz / 100 + 1, {0, 0, 0, 0}},
      {{0, 0, 0, 0}, kTimerHz * 86400 * 3 + kTimerHz * 61, {0, 1, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    TimeOfDay t = timeOfDayAt(c.start, c.now);
    EXPECT_EQ(t.hours, c.expected.hours);
    EXPECT_EQ(t.minutes, c.expected.minutes);
    EXPECT_EQ(t.seconds, c.expected.seconds);
    EXPECT_EQ(t.hundredths, c.expected.hundredths);
  }
}

TEST(WindowCursor, PaintsItsScanLinesInTheCellColour) {
  const Rgb base{0x55, 0x11, 0x22};
  // Makes a one-coloured image, so that whatever the cursor paints stands out against it.
  auto blank = [&](int width) {
    Image image{width, 200, {}};
    for (int i = 0; i < width * 200; ++i) {
      image.rgb.insert(image.rgb.end(), {base.r, base.g, base.b});
    }
    return image;
  };
  struct Case {
    const char* name;
    // Scan lines within the character cell, counted from 0 at its top. Both ends are included.
    int start, stop;
    bool visible, shown, graphics;
    std::vector<int> lines;
  };
  const Case cases[] = {
      {"two bottom lines", 6, 7, true, true, false, {6, 7}},
      {"a start below the stop wraps round", 7, 1, true, true, false, {0, 1, 7}},
      {"lines beyond the cell show nothing", 9, 12, true, true, false, {}},
      {"hidden", 6, 7, false, true, false, {}},
      {"in its dark phase", 6, 7, true, false, false, {}},
      {"none on the graphics screen", 6, 7, true, true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = std::make_unique<Display>();
    // Row and column count from 1 but the cells array from 0, so this cursor stands on
    // cells[1][2], whose pixels are x 16 to 23 and y 8 to 15.
    d->row = 2;
    d->column = 3;
    d->cursorStart = c.start;
    d->cursorStop = c.stop;
    d->cursorVisible = c.visible;
    d->mode = c.graphics ? ScreenMode::kGraphics : ScreenMode::kText;
    d->cells[1][2].fg = 16 + 14;  // blinking yellow: the cursor is yellow
    Image image = blank(320);
    drawTextCursor(image, *d, c.shown);
    // Checks the whole image and not just the cell, so that paint outside the cursor's lines fails
    // as well.
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        bool inCell = x >= 16 && x < 24 && y >= 8 && y < 16;
        bool lit = inCell && std::find(c.lines.begin(), c.lines.end(), y - 8) != c.lines.end();
        Rgb want = lit ? kCgaColors[14] : base;
        if (image.at(x, y) != want) {
          ADD_FAILURE() << "pixel " << x << "," << y;
          return;
        }
      }
    }
  }
}

}  // namespace
}  // namespace skyward
