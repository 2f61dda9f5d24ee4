// The enemy: arming the salvo, its share of every frame, the split and the ground bursts.
#include "game/enemy.h"

#include <array>
#include <cmath>

namespace skyward {
namespace {

bool inState(const EnemyMissile& m, SlotState st) {
  return m.state == static_cast<Real>(st);
}

}  // namespace

void armSalvo(Game& g) {
  MissileTable& missiles = g.state.missiles;
  // Twelve draws, one per slot, in slot order.
  // QUIRK: slots 12 to 15 are left alone: split warheads of a lost game go on falling in this one.
  for (int slot = 0; slot < kSalvoSlots; ++slot) {
    EnemyMissile& m = missiles[slot];
    m.state = SlotWaiting;
    m.originX = 20 + std::floor(g.platform.rng.rnd() * 280.0f);
    m.x = m.originX;
    m.originY = 0;
    m.y = 0;
  }
  for (int slot = 0; slot < kSalvoSlots; ++slot) {
    EnemyMissile& m = missiles[slot];
    const int t = slot < kCities ? slot : slot - kCities;
    m.dx = (static_cast<Real>(g.state.cities[t].x) - m.originX) / 160.0f;
    m.targetCity = static_cast<Real>(t);
  }
  missiles[0].state = SlotInFlight;
  g.state.launchesLeft = kSlots;
  g.events().launch(0);
}

std::optional<GameOutcome> enemyPhase(Game& g) {
  GameState& s = g.state;
  if (s.paceCounter < s.handicap) {
    ++s.paceCounter;
    return std::nullopt;
  }
  s.paceCounter = 0;

  int idleCount = 0;
  for (int slot = 0; slot < kSlots; ++slot) {
    EnemyMissile& m = s.missiles[slot];
    if (!inState(m, SlotInFlight)) {
      ++idleCount;
      continue;
    }
    m.x = m.x + m.dx;
    m.y = m.y + 1;
    g.platform.screen.plot(roundToInt(m.x), roundToInt(m.y), 3);
    if (m.y > 159 && !groundBurst(g, slot)) return GameOutcome::Defeat;
    // QUIRK: also for a slot that has just burst on the ground: in a new game a warhead carried
    // over from the last one can trigger the split this way.
    if (m.y > 70 && s.mirvState == MirvArmed) {
      s.mirvState = MirvPending;
      s.mirvParent = static_cast<Integer>(slot);
      g.platform.speaker.sound(50, 2);
    }
  }

  if (s.launchesLeft == 0 && idleCount == kSlots) return GameOutcome::Victory;

  if (s.mirvState == MirvPending) {
    splitMissile(g);
  } else {
    launchNext(g);
  }
  return std::nullopt;
}

void splitMissile(Game& g) {
  GameState& s = g.state;
  const EnemyMissile& parent = s.missiles[s.mirvParent];
  int aim = roundToInt(parent.targetCity) + 1;
  std::array<int, 4> targets{};
  for (int n = 1; n <= kSplitWarheads; ++n) {
    aim = aim + 1;
    if (aim >= kCities) aim = aim - kCities;
    EnemyMissile& child = s.missiles[kSalvoSlots - 1 + n];
    child.state = SlotInFlight;
    child.targetCity = static_cast<Real>(aim);
    child.x = parent.x;
    child.y = parent.y;
    child.originX = child.x;
    child.originY = child.y;
    child.dx = (static_cast<Real>(s.cities[aim].x) - child.originX) / 90.0f;
    targets[n - 1] = aim;
  }
  s.mirvState = MirvSpent;
  g.events().split(s.mirvParent, targets);
}

void launchNext(Game& g) {
  const Real r = g.platform.rng.rnd();
  if (r < 0.96f) return;
  for (int slot = 1; slot < kSalvoSlots; ++slot) {
    EnemyMissile& m = g.state.missiles[slot];
    if (inState(m, SlotWaiting)) {
      m.state = SlotInFlight;
      g.events().launch(slot);
      return;
    }
  }
  // QUIRK: every later attempt prints the message again at the same place.
  g.platform.screen.locate(1, 3);
  g.platform.screen.printText("ENEMY HAS LAUNCHED ALL MISSLES", true);
  const bool wasLeft = g.state.launchesLeft != 0;
  g.state.launchesLeft = 0;
  if (wasLeft) g.events().allLaunched();
}

bool groundBurst(Game& g, int slot) {
  GameState& s = g.state;
  EnemyMissile& m = s.missiles[slot];
  Screen& screen = g.platform.screen;
  const int cx = roundToInt(m.x);
  for (int r = 6; r <= 36; ++r) {
    if (r < 30) screen.circle(cx, 160, r, 2);
    screen.circle(cx, 160, r - 5, 0);
    g.platform.speaker.sound(3 * r + 36, 1);
  }
  // The city aimed at falls, whatever lies under the point of impact.
  const int city = roundToInt(m.targetCity);
  s.cities[city].alive = 0;
  screen.moveTo(roundToInt(m.originX), roundToInt(m.originY));
  screen.lineTo(roundToInt(m.x), roundToInt(m.y), 0);
  m.state = SlotGone;
  g.events().groundBurst(slot, city);
  for (const City& c : s.cities) {
    if (c.alive == 1) return true;
  }
  return false;
}

}  // namespace skyward
