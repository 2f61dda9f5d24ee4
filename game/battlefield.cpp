// Setting up a new game: the generator's seed, the sights picture, the cities, the salvo and the
// battlefield with its skyline, battery, ground and labels.
#include "game/battlefield.h"

#include <span>

#include "game/enemy.h"

namespace skyward {
namespace {

// The skyline pieces live in text variables for the whole run: the command texts of the skyline
// refer to them by stringRef, and those references must stay valid while drawTurtle reads them.
const Text& skylineA() {
  static const Text t{kSkylineA};
  return t;
}
const Text& skylineB() {
  static const Text t{kSkylineB};
  return t;
}
const Text& skylineC() {
  static const Text t{kSkylineC};
  return t;
}

struct Label {
  int column;
  const char* text;
};
constexpr Label kLabels[kCities] = {{5, kCityLabels[0]},  {11, kCityLabels[1]},
                                    {17, kCityLabels[2]}, {24, kCityLabels[3]},
                                    {30, kCityLabels[4]}, {36, kCityLabels[5]}};

// The seed from the seconds of the time of day, told to whoever watches.
void seedFromClock(Game& g) {
  const Text seconds = g.platform.text.rightChars(g.platform.keys.clockTime(), 2);
  const auto seed = static_cast<Integer>(roundHalfAway(g.platform.text.textValue(seconds)));
  g.platform.rng.randomize(seed);
  g.events().gameStart(++g.gamesStarted, seed);
}

// The sights, drawn once on a clear screen and captured.
void captureSights(Screen& screen, GameState& s) {
  screen.circle(110, 110, 5, 3);
  screen.moveTo(100, 110);
  screen.lineTo(105, 110, 3);
  screen.moveTo(115, 110);
  screen.lineTo(120, 110, 3);
  screen.moveTo(110, 100);
  screen.lineTo(110, 105, 3);
  screen.moveTo(110, 115);
  screen.lineTo(110, 120, 3);
  screen.getSprite(100, 100, 120, 120, std::span<std::uint8_t>(s.sightsSprite));
  screen.clearScreen();
}

// The skyline with the battery in it, from the left end of the ground line, and the ground
// filled beneath.
void drawSkyline(Screen& screen) {
  screen.setColor(0, 0);
  // Puts the pen on the left end of the ground line and makes 3 the drawing colour.
  screen.plot(0, 180, 3);

  Text first = "R32;X";
  first += screen.stringRef(skylineB());
  first += "R16;X";
  first += screen.stringRef(skylineA());
  screen.drawTurtle(first);

  Text second = "R16;X";
  second += screen.stringRef(skylineC());
  second += "R5U10R6D10R5;X";  // the battery
  second += screen.stringRef(skylineA());
  second += "R16;X";
  second += screen.stringRef(skylineB());
  second += "R16;X";
  second += screen.stringRef(skylineA());
  second += "R16;";
  screen.drawTurtle(second);

  screen.floodFill(120, 190, 3, -1);
}

// The cities' names on the bottom row; the cursor home after them.
void drawLabels(Screen& screen) {
  for (const Label& label : kLabels) {
    screen.locate(25, label.column);
    screen.printText(label.text, false);
  }
  screen.locate(1, 1);
  screen.printText("", false);
}

}  // namespace

void startNewGame(Game& g) {
  GameState& s = g.state;
  Screen& screen = g.platform.screen;

  // Only these are reset; aimY, the burst, slots 12 to 15 and paceCounter stay as the last game
  // left them.
  // QUIRK: the sights first jump to (100, aimY).
  // QUIRK: a burst still growing goes on at its old centre.
  // QUIRK: split warheads still falling go on falling.
  // QUIRK: the pace counter runs on.
  s.mirvState = MirvArmed;
  s.score = 0;
  s.aimX = 100;

  seedFromClock(g);

  screen.setScreenMode(1, 0);
  screen.setColor(0, 1);
  screen.hideKeyLine();
  screen.clearScreen();
  captureSights(screen, s);

  for (int i = 0; i < kCities; ++i) {
    s.cities[i].alive = 1;
    s.cities[i].x = static_cast<Integer>(48 * i + 48);
  }
  armSalvo(g);

  drawSkyline(screen);
  drawLabels(screen);

  s.sightsX = 120;
  s.sightsY = 100;
  screen.putSprite(120, 100, std::span<const std::uint8_t>(s.sightsSprite), -1);
}

}  // namespace skyward
