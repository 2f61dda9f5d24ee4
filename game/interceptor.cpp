// The player's interceptor: its track, the growing burst and the kill test.
#include "game/interceptor.h"

#include <cmath>
#include <span>

namespace skyward {
namespace {

std::span<const std::uint8_t> sights(const GameState& s) {
  return std::span<const std::uint8_t>(s.sightsSprite);
}

// The first slot not gone within reach of the burst centre loses its missile; at most one.
void killTest(Game& g) {
  GameState& s = g.state;
  const Real reachX = static_cast<Real>(s.warheadSize + 1);
  const Real reachY = static_cast<Real>(s.warheadSize);
  for (int slot = 0; slot < kSlots; ++slot) {
    EnemyMissile& m = s.missiles[slot];
    // QUIRK: only gone slots are skipped: a waiting missile could be hit, but it sits at y = 0,
    // out of reach of every burst.
    if (m.state == static_cast<Real>(SlotGone)) continue;
    if (!(std::fabs(m.x - s.burstX) < reachX && std::fabs(m.y - s.burstY) < reachY)) continue;
    g.platform.speaker.playMusic("MBL16O0DCAB");
    g.platform.screen.moveTo(roundToInt(m.originX), roundToInt(m.originY));
    g.platform.screen.lineTo(roundToInt(m.x), roundToInt(m.y), 0);
    m.state = SlotGone;
    s.score = s.score + static_cast<Real>(10 - s.warheadSize);
    g.events().kill(slot, s.score);
    return;
  }
}

}  // namespace

void fireInterceptor(Game& g) {
  GameState& s = g.state;
  Screen& screen = g.platform.screen;
  s.launchRequested = 0;
  s.burstX = s.sightsX + 10;
  s.burstY = s.sightsY + 10;
  screen.moveTo(kBatteryX, kBatteryY);
  screen.lineTo(roundToInt(s.burstX), roundToInt(s.burstY), 3);
  s.burstActive = 1;
  s.burstRadius = 1;
  // The sights are parked over the battery while the burst grows; aimX and aimY are kept.
  screen.putSprite(roundToInt(s.sightsX), roundToInt(s.sightsY), sights(s), -1);
  s.sightsX = 158;
  s.sightsY = 150;
  screen.putSprite(158, 150, sights(s), -1);
  growBurst(g);
}

void growBurst(Game& g) {
  GameState& s = g.state;
  Screen& screen = g.platform.screen;
  s.burstRadius = s.burstRadius + 1;
  const int cx = roundToInt(s.burstX), cy = roundToInt(s.burstY);
  screen.circle(cx, cy, roundToInt(s.burstRadius), 2);
  if (s.burstRadius < 11) return;

  s.burstActive = 0;
  screen.moveTo(kBatteryX, kBatteryY);
  screen.lineTo(cx, cy, 0);
  screen.circle(cx, cy, 10, 0);
  // The box takes the last circle, radius 11, with it.
  screen.moveTo(roundToInt(s.burstX - 11), roundToInt(s.burstY - 10));
  screen.fillBox(roundToInt(s.burstX + 11), roundToInt(s.burstY + 10), 0);
  killTest(g);
}

}  // namespace skyward
