// One game, frame by frame: the keys steer the sights and fire, the burst grows, the enemy moves.
#include "game/frame_loop.h"

#include <span>

#include "game/enemy.h"
#include "game/interceptor.h"

namespace skyward {
namespace {

void moveSights(GameState& s, int position) {
  switch (position) {
    case 1:  // "H": up
      s.aimY = s.aimY - kAimStep;
      if (s.aimY < kAimTop) s.aimY = kAimTop;
      break;
    case 2:  // "P": down
      s.aimY = s.aimY + kAimStep;
      if (s.aimY > kAimBottom) s.aimY = kAimBottom;
      break;
    case 3:  // "M": right
      s.aimX = s.aimX + kAimStep;
      if (s.aimX > kAimRight) s.aimX = kAimRight;
      break;
    case 4:  // "K": left
      s.aimX = s.aimX - kAimStep;
      if (s.aimX < kAimLeft) s.aimX = kAimLeft;
      break;
    case 5:  // Esc
      s.launchRequested = 1;
      break;
    default:  // not in the list
      break;
  }
}

}  // namespace

Text controlList(Game& g) {
  return "HPMK" + g.platform.text.charText(27);
}

std::optional<GameOutcome> runFrame(Game& g, const Text& controls) {
  GameState& s = g.state;
  if (s.burstActive != 0) {
    growBurst(g);
  } else {
    const Text key = g.platform.text.rightChars(g.platform.keys.inkey(), 1);
    if (!key.empty()) {
      // Only one key acts per frame: keys typed ahead and the repeats of a held key are lost.
      while (!g.platform.keys.inkey().empty()) {
      }
      moveSights(s, g.platform.text.findText(controls, key));
    }
    // Erased and drawn again even when nothing moved.
    const std::span<const std::uint8_t> sights(s.sightsSprite);
    g.platform.screen.putSprite(roundToInt(s.sightsX), roundToInt(s.sightsY), sights, -1);
    g.platform.screen.putSprite(roundToInt(s.aimX), roundToInt(s.aimY), sights, -1);
    s.sightsX = s.aimX;
    s.sightsY = s.aimY;
    if (s.launchRequested != 0) fireInterceptor(g);
  }
  return enemyPhase(g);
}

GameOutcome runFrameLoop(Game& g) {
  const Text controls = controlList(g);
  for (;;) {
    g.events().frame(g.state);
    if (const auto outcome = runFrame(g, controls)) return *outcome;
  }
}

}  // namespace skyward
