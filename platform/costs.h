// What each platform operation costs in virtual time: the one table that sets the game's pace.
//
// The target is an interpreted program on a 4.77 MHz machine with a colour adapter whose memory is
// slow to reach. Each operation costs a fixed part (the interpreter parsing the statement and its
// arguments) plus a part that grows with the work done: pixels set, characters written, cells
// moved. The figures were chosen so that the paces the game is known for come out: the 300 palette
// calls of a splash phase last about half a second, an aiming frame with a few missiles in flight
// lasts 30 to 60 ms, and a ground burst before the first kill is paced by its 31 one-tick tones
// rather than by its drawing. bench/ and the pace tests measure these figures.
#pragma once

#include "platform/clock.h"

namespace skyward::costs {

// The revision of this table. Raise it with every change of a figure: a recorded game replays
// the same way only with the figures it was recorded with, and its header names their revision.
inline constexpr int kRevision = 1;

// Each figure is the whole fixed part of one call, the interpreter's share included; the per-unit
// figures come on top of it.

// Screen set-up.
inline constexpr double kNoChangeUs = 600;         // a mode or width call that changes nothing
inline constexpr double kSetScreenModeUs = 20000;  // a change of mode also clears the screen
inline constexpr double kSetColorUs = 1650;        // 300 calls: about 0.5 s
inline constexpr double kLocateUs = 1500;
inline constexpr double kClearScreenUs = 12000;
inline constexpr double kSetWidthUs = 15000;
inline constexpr double kHideKeyLineUs = 1300;

// Text.
inline constexpr double kPrintTextUs = 1500;    // per call
inline constexpr double kCharTextModeUs = 350;  // per character on the text screen
inline constexpr double kCharGraphicsUs = 900;  // per character drawn on the graphics screen
inline constexpr double kScrollUs = 9000;       // rows 1 to 24 moved up by one

// Drawing.
inline constexpr double kMoveToUs = 1000;
inline constexpr double kPlotUs = 1700;
inline constexpr double kLineUs = 1600;  // per call
inline constexpr double kPixelUs = 22;   // per pixel set by a line, box, circle or fill
inline constexpr double kFillBoxUs = 1800;
inline constexpr double kCircleUs = 3100;
inline constexpr double kFloodFillUs = 3600;
inline constexpr double kFloodRunUs = 60;     // per run of a fill
inline constexpr double kSpriteUs = 6000;     // getSprite or putSprite, per call
inline constexpr double kSpritePixelUs = 20;  // per pixel captured or combined
inline constexpr double kTurtleUs = 2100;     // per drawTurtle call
inline constexpr double kTurtleMoveUs = 350;  // per move, besides its pixels

// Input and the machine data area.
inline constexpr double kInkeyUs = 1500;
inline constexpr double kWaitKeyUs = 1500;
inline constexpr double kInputNumberUs = 1500;  // per call, besides its characters
inline constexpr double kEchoUs = 400;          // a character echoed by the line input
inline constexpr double kBiosUs = 1300;

// Sound, chance, time and texts.
inline constexpr double kSoundUs = 1700;
inline constexpr double kMusicUs = 1500;        // per playMusic call
inline constexpr double kMusicCommandUs = 250;  // per command read
inline constexpr double kRndUs = 1500;
inline constexpr double kRandomizeUs = 1400;
inline constexpr double kClockTimeUs = 1800;
inline constexpr double kTextOpUs = 1100;  // rightChars, findText, charText, textValue...

inline constexpr Cycles cost(double us) {
  return cyclesFromUs(us);
}

}  // namespace skyward::costs
