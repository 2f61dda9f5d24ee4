// The one record of all game state, with the city table and the missile table.
#pragma once

#include <array>
#include <cstdint>

#include "platform/types.h"

namespace skyward {

// Slot states of an enemy missile.
enum SlotState : int { SlotGone = 0, SlotInFlight = 1, SlotWaiting = 2 };
// States of the enemy's one split per game.
enum MirvState : Integer { MirvArmed = 0, MirvPending = 123, MirvSpent = -1 };

enum class GameOutcome { Defeat, Victory };

// The battlefield's counts.
inline constexpr int kCities = 6;
inline constexpr int kSlots = 16;       // enemy missile slots
inline constexpr int kSalvoSlots = 12;  // 0 to 11: the salvo, two aimed at each city
// Slots 12 to 15 take the split's four warheads.
inline constexpr int kSplitWarheads = kSlots - kSalvoSlots;

// The sights: each key moves them this far, within these limits.
inline constexpr int kAimStep = 10;
inline constexpr int kAimTop = 1, kAimBottom = 150, kAimLeft = 5, kAimRight = 298;

struct City {
  Integer alive = 0;  // 1 while the city stands
  Integer x = 0;      // centre x: 48 * index + 48
};
using CityTable = std::array<City, kCities>;

// Every field is a real, the state included.
struct EnemyMissile {
  Real state = SlotGone;
  Real targetCity = 0;
  Real x = 0, y = 0;
  Real dx = 0;
  Real originX = 0, originY = 0;
};
using MissileTable = std::array<EnemyMissile, kSlots>;

inline constexpr std::size_t kSpriteBytes = 134;

struct GameState {
  // Last for the run.
  Integer handicap = 0;
  Integer warheadSize = 0;
  Real highScore = 0;

  // The game in progress.
  Real score = 0;
  Real sightsX = 0, sightsY = 0;
  Real aimX = 0, aimY = 0;
  Integer launchRequested = 0;
  Integer burstActive = 0;
  Real burstX = 0, burstY = 0;
  Real burstRadius = 0;
  Integer paceCounter = 0;
  Real launchesLeft = 0;
  Integer mirvState = MirvArmed;
  Integer mirvParent = 0;
  std::array<std::uint8_t, kSpriteBytes> sightsSprite{};

  CityTable cities{};
  MissileTable missiles{};
};

// The city labels, index 0 to 5.
inline constexpr std::array<const char*, kCities> kCityLabels = {"BTV", "FSH", "HPN",
                                                                 "MAN", "RAL", "BOC"};

}  // namespace skyward
