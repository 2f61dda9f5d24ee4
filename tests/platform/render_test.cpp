// The renderer: palettes, high intensity, text cells, blinking, 80 columns, grey, PNG files.
#include "platform/render.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/png_file.h"

namespace skyward {
namespace {

// render reads pixels or cells according to the mode, and a default Display is a text screen, so
// tests that fill pixels start from here while the text tests start from a plain Display.
Display graphics() {
  Display d;
  d.mode = ScreenMode::kGraphics;
  return d;
}

// Row and column count from 0 here. The cell is stored directly, past the masking that Screen
// applies, so a background such as 12 reaches the renderer as it is.
void putCell(Display& d, int row, int col, std::uint8_t ch, std::uint8_t fg, std::uint8_t bg) {
  d.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = Cell{ch, fg, bg};
}

// Glyph 'A': only its top-left pixel and its whole bottom row; every other glyph empty.
Font tinyFont() {
  Font f;
  // The highest bit is the leftmost pixel: 0x80 lights x = 0 and leaves x = 1 in the background
  // colour, which shows a mirrored glyph at once.
  f.glyphs['A'][0] = 0x80;
  f.glyphs['A'][7] = 0xFF;
  return f;
}

// The other tests expect entries of kCgaColors by index, so a wrong entry would pass them; here
// the values themselves are pinned.
TEST(Render, CgaColoursAreTheStandardValues) {
  EXPECT_EQ(kCgaColors[0], (Rgb{0, 0, 0}));
  EXPECT_EQ(kCgaColors[6], (Rgb{0xAA, 0x55, 0x00}));  // brown, not dark yellow
  EXPECT_EQ(kCgaColors[8], (Rgb{0x55, 0x55, 0x55}));
  EXPECT_EQ(kCgaColors[9], (Rgb{0x55, 0x55, 0xFF}));
  EXPECT_EQ(kCgaColors[14], (Rgb{0xFF, 0xFF, 0x55}));
  EXPECT_EQ(kCgaColors[15], (Rgb{0xFF, 0xFF, 0xFF}));
}

TEST(Render, GraphicsValuesThroughPaletteBackgroundAndIntensity) {
  struct Case {
    int background, palette;
    // Indices into kCgaColors, not pixel values.
    std::array<int, 4> colours;  // shown for pixel values 0..3
  };
  // Pixel value 0 shows the background itself. From background 8 on, the three other colours move
  // up by 8: background 9 with palette 1 turns 3, 5, 7 into 11, 13, 15. Backgrounds 7 and 8 stand
  // on the two sides of that step.
  const std::vector<Case> cases = {
      {0, 0, {0, 2, 4, 6}},     // green, red, brown
      {0, 1, {0, 3, 5, 7}},     // cyan, magenta, white
      {4, 1, {4, 3, 5, 7}},     // red background, still normal intensity
      {9, 1, {9, 11, 13, 15}},  // light blue background: high intensity
      {8, 0, {8, 10, 12, 14}}, {7, 0, {7, 2, 4, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "background " << c.background << " palette " << c.palette);
    Display d = graphics();
    d.graphicsBackground = c.background;
    d.palette = c.palette;
    for (int v = 0; v < 4; ++v)
      d.pixels[0][static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
    Image image = render(d, Font{});
    // Asserted, so that a picture of the wrong size ends the test before its pixels are read.
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    for (int v = 0; v < 4; ++v) {
      EXPECT_EQ(image.at(v, 0),
                kCgaColors[static_cast<std::size_t>(c.colours[static_cast<std::size_t>(v)])])
          << v;
    }
    // The last pixel was not written, so it still holds 0 and must show the background.
    EXPECT_EQ(image.at(319, 199), kCgaColors[static_cast<std::size_t>(c.background)]);
  }
}

TEST(Render, TextCellsShowTheirGlyphInForegroundOnBackground) {
  Display d;
  putCell(d, 0, 0, 'A', 14, 1);
  putCell(d, 24, 39, 'A', 2, 12);  // background 12 shows as 4
  Image image = render(d, tinyFont());
  ASSERT_EQ(image.width, 320);
  ASSERT_EQ(image.height, 200);
  EXPECT_EQ(image.at(0, 0), kCgaColors[14]);
  EXPECT_EQ(image.at(1, 0), kCgaColors[1]);
  EXPECT_EQ(image.at(5, 7), kCgaColors[14]);
  EXPECT_EQ(image.at(8, 0), kCgaColors[0]);  // next cell: a blank on black
  // Cell (24, 39) starts at x = 39 * 8 = 312 and y = 24 * 8 = 192, and its bottom glyph row ends
  // in the picture's last pixel, (319, 199).
  EXPECT_EQ(image.at(312, 192), kCgaColors[2]);
  EXPECT_EQ(image.at(313, 192), kCgaColors[4]);
  EXPECT_EQ(image.at(319, 199), kCgaColors[2]);
}

TEST(Render, BlinkingTextIsShownOnlyInItsVisiblePhase) {
  Display d;
  // Foreground 20 is 16 + 4: the 16 marks blinking and 4 is the colour shown. The cell's top-left
  // pixel is x = 5 * 8 = 40, y = 3 * 8 = 24. In the hidden phase that pixel takes the background,
  // 1.
  putCell(d, 3, 5, 'A', 20, 1);  // blinking red on blue
  Font f = tinyFont();
  EXPECT_EQ(render(d, f, true).at(40, 24), kCgaColors[4]);
  EXPECT_EQ(render(d, f, false).at(40, 24), kCgaColors[1]);
  putCell(d, 3, 5, 'A', 4, 1);  // the same colour not blinking
  EXPECT_EQ(render(d, f, false).at(40, 24), kCgaColors[4]);
}

TEST(Render, EightyColumnsAre640PixelsWide) {
  Display d;
  d.width = 80;
  // The last column starts at x = 79 * 8 = 632, so x = 631 still belongs to the blank cell before
  // it.
  putCell(d, 1, 79, 'A', 15, 0);
  Image image = render(d, tinyFont());
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 200);
  EXPECT_EQ(image.at(632, 8), kCgaColors[15]);
  EXPECT_EQ(image.at(631, 8), kCgaColors[0]);
}

TEST(Render, WithoutColourEveryColourIsItsGrey) {
  EXPECT_EQ(greyOf(0), (Rgb{0, 0, 0}));
  EXPECT_EQ(greyOf(15), (Rgb{255, 255, 255}));
  // 0.11 * 170 is 18.7, so the result is rounded, not cut to 18.
  EXPECT_EQ(greyOf(1), (Rgb{19, 19, 19}));  // 0.11 * 170
  EXPECT_EQ(greyOf(7), (Rgb{170, 170, 170}));
  for (int n = 0; n < 16; ++n) {
    Rgb g = greyOf(n);
    EXPECT_TRUE(g.r == g.g && g.g == g.b) << n;
  }
  Display d = graphics();
  d.colorShown = false;
  d.palette = 0;
  // Value 2 of palette 0 is colour 4, and the expected grey is that of 4: the palette is applied
  // first, the grey afterwards.
  d.pixels[0][0] = 2;
  EXPECT_EQ(render(d, Font{}).at(0, 0), greyOf(4));
  Display t;
  t.colorShown = false;
  putCell(t, 0, 0, 'A', 14, 1);
  Image image = render(t, tinyFont());
  EXPECT_EQ(image.at(0, 0), greyOf(14));
  EXPECT_EQ(image.at(1, 0), greyOf(1));
}

TEST(Png, WrittenImageReadsBackTheSame) {
  Image image;
  image.width = 3;
  image.height = 2;
  // Six pixels of three bytes, row by row. The pixels differ in their channels, so swapped
  // channels or swapped rows would not read back equal.
  image.rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 170, 85, 0, 255, 255, 255};
  auto path = std::filesystem::temp_directory_path() / "skyward_png_round_trip.png";
  writePng(path.string(), image);
  Image back = readPng(path.string());
  // The file goes before the checks, so a mismatch does not leave it behind.
  std::filesystem::remove(path);
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.rgb, image.rgb);
}

// Screens as palette PNGs: 2 bits a pixel for the graphics screen (whatever its background and
// palette, also when two of its four colours are the same), 4 bits for the text screens (in
// colour, in grey, blinking hidden, 80 columns); each reads back as the screen's RGB picture.
TEST(Png, ScreensAreWrittenAsPalettesThatReadBackAsTheirColours) {
  struct Case {
    const char* name;
    Display d;
    bool blinkOn;
    int bits;
  };
  std::vector<Case> cases;
  // Background 3 with palette 1 gives pixel values 0 and 1 the same colour, and 15 with palette 1
  // does so for 0 and 3; the depth must stay 2 bits in these cases too.
  for (int background : {0, 3, 9, 15}) {
    for (int palette : {0, 1}) {
      for (bool colour : {true, false}) {
        Display d = graphics();
        d.graphicsBackground = background;
        d.palette = palette;
        d.colorShown = colour;
        // The pattern changes from row to row: row 0 has runs of three equal pixels, which do not
        // line up with the four pixels packed into a byte at 2 bits each.
        for (std::size_t y = 0; y < Display::kHeight; ++y) {
          for (std::size_t x = 0; x < Display::kWidth; ++x)
            d.pixels[y][x] = static_cast<std::uint8_t>((x / 3 + y * 7 + x * y) % 4);
        }
        cases.push_back({"graphics", d, true, 2});
      }
    }
  }
  for (int width : {40, 80}) {
    for (bool colour : {true, false}) {
      for (bool blinkOn : {true, false}) {
        Display d;
        d.width = width;
        d.colorShown = colour;
        for (int row = 0; row < Display::kRows; ++row) {
          for (int col = 0; col < width; ++col) {
            // Foregrounds run through 0 to 31, so blinking ones are included. Of the three
            // characters only 'A' has a glyph in tinyFont; the others show plain background.
            putCell(d, row, col, static_cast<std::uint8_t>('A' + (row + col) % 3),
                    static_cast<std::uint8_t>((row * 3 + col) % 32),
                    static_cast<std::uint8_t>((row + col * 5) % 8));
          }
        }
        cases.push_back({"text", d, blinkOn, 4});
      }
    }
  }
  const auto path = std::filesystem::temp_directory_path() / "skyward_png_palette.png";
  const Font font = tinyFont();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " background " << c.d.graphicsBackground
                                    << " palette " << c.d.palette << " width " << c.d.width
                                    << " colour " << c.d.colorShown << " blink " << c.blinkOn);
    // The file comes from renderIndexed while the expected picture comes from render, so the two
    // ways of drawing a screen are held against each other.
    writePng(path.string(), renderIndexed(c.d, font, c.blinkOn));
    std::ifstream in(path, std::ios::binary);
    // A PNG starts with 8 bytes of signature, 8 of chunk length and type, and 8 of width and
    // height, which puts the bit depth at byte 24 and the colour type at 25.
    std::string header(26, '\0');
    in.read(header.data(), 26);
    EXPECT_EQ(header[24], c.bits) << "bit depth";
    EXPECT_EQ(header[25], 3) << "colour type: palette";
    Image back = readPng(path.string());
    Image expected = render(c.d, font, c.blinkOn);
    EXPECT_EQ(back.width, expected.width);
    EXPECT_EQ(back.height, expected.height);
    EXPECT_TRUE(back.rgb == expected.rgb);
  }
  std::filesystem::remove(path);
}

TEST(Png, FailuresNameTheFile) {
  auto dir = std::filesystem::temp_directory_path();
  auto notPng = dir / "skyward_not_a.png";
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // readPng opens it.
  std::ofstream(notPng) << "plain text";
  Image image;
  image.width = 1;
  image.height = 1;
  image.rgb = {0, 0, 0};
  struct Case {
    const char* name;
    std::string path;
    bool write;
  };
  const std::vector<Case> cases = {
      {"write into a missing folder", (dir / "skyward_missing_dir" / "x.png").string(), true},
      {"read a missing file", (dir / "skyward_missing.png").string(), false},
      {"read a file that is not a PNG", notPng.string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      if (c.write) {
        writePng(c.path, image);
      } else {
        readPng(c.path);
      }
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      // The message must contain the path just as it was passed, so a user can tell which file
      // failed.
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
  }
  std::filesystem::remove(notPng);
  // A picture of 2 by 2 needs 12 bytes and this one has 3: writePng has to refuse it instead of
  // reading past the end of rgb.
  Image broken;
  broken.width = 2;
  broken.height = 2;
  broken.rgb = {0, 0, 0};
  EXPECT_THROW(writePng((dir / "skyward_broken.png").string(), broken), std::runtime_error);
}

}  // namespace
}  // namespace skyward
