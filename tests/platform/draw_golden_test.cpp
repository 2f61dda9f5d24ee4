// A drawing compared pixel by pixel with tests/fixtures/draw/drawing.png: circles of radius 0 to
// 11, lines with ends off the screen, a flood-filled shape, a turtle path off the right edge and an
// exclusive-or sprite.
//
// After a deliberate change of drawing, rewrite the fixture with
//   SKYWARD_REGENERATE=1 ./build/tests/skyward_tests --gtest_filter='DrawingGolden.*'
// and look at it (any image viewer; zoom in, one image pixel is one screen pixel) before
// committing it: the diff of the PNG is reviewed like code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "io/png_file.h"
#include "platform/render.h"
#include "testing/draw_fixture.h"

namespace skyward {
namespace {

void drawScene(Screen& s) {
  // Circles of radius 0 to 11 along the top, in the three colours.
  for (int r = 0; r <= 11; ++r) s.circle(12 + r * 25, 16, r, 1 + r % 3);
  // Lines whose ends lie off the screen end on its edges.
  s.moveTo(-40, 40);
  s.lineTo(100, 60, 3);
  s.moveTo(250, -30);
  s.lineTo(340, 90, 2);
  s.moveTo(160, 50);
  s.lineTo(170, 260, 1);
  // A triangle, filled up to its outline.
  s.moveTo(20, 150);
  s.lineTo(80, 80, 3);
  s.lineTo(120, 160, 3);
  s.lineTo(20, 150, 3);
  s.floodFill(70, 130, 2, 3);
  // A ring filled inside, the border being the paint colour.
  s.circle(220, 130, 20, 1);
  s.floodFill(220, 130, 1, -1);
  // A turtle path from the ground line, with a reference, ending beyond the right edge.
  Text tower = "U20E4F4D20";
  s.plot(130, 190, 3);
  s.drawTurtle("R10X" + s.stringRef(tower) + "R30NU30R40;H6G6R200");
  // A capture drawn back by exclusive or over the ring.
  std::vector<std::uint8_t> buf(200);
  s.getSprite(60, 100, 75, 115, buf);
  s.putSprite(210, 120, buf, -1);
}

TEST(DrawingGolden, SceneMatchesTheFixture) {
  drawtest::Bench b;
  b.edit([](Display& d) {
    d.graphicsBackground = 1;
    d.palette = 1;
  });
  drawScene(b.screen);
  Image image = render(b.d(), b.font);
  const std::string path = std::string(SKYWARD_FIXTURES) + "/draw/drawing.png";
  const char* regenerate = std::getenv("SKYWARD_REGENERATE");
  if (regenerate != nullptr && std::string(regenerate) == "1") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writePng(path, image);
    GTEST_SKIP() << "rewrote " << path;
  }
  Image expected = readPng(path);
  ASSERT_EQ(expected.width, image.width);
  ASSERT_EQ(expected.height, image.height);
  int differing = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!(expected.at(x, y) == image.at(x, y)) && ++differing <= 10) {
        ADD_FAILURE() << "pixel " << x << "," << y << " differs from the fixture";
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace skyward
