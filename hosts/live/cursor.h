// The blinking text cursor, drawn over the rendered text screen.
#pragma once

#include "platform/render.h"
#include "platform/screen.h"

namespace skyward {

// Paints the scan lines start to stop of the cursor's cell in the cell's foreground colour (a
// start below the stop wraps round, lines 0 to 7 exist). Only the text screen has a cursor, and
// only while it is visible and in its shown phase.
inline void drawTextCursor(Image& image, const Display& d, bool shown) {
  if (!shown || !d.cursorVisible || d.mode != ScreenMode::kText) return;
  if (d.row < 1 || d.row > Display::kRows || d.column < 1 || d.column > d.width) return;
  if (image.width != d.width * 8 || image.height != Display::kHeight) return;
  const Cell& cell = d.cells[d.row - 1][d.column - 1];
  int n = cell.fg & 15;
  Rgb c = d.colorShown ? kCgaColors[n] : greyOf(n);
  for (int line = 0; line < 8; ++line) {
    bool on = d.cursorStart <= d.cursorStop ? line >= d.cursorStart && line <= d.cursorStop
                                            : line >= d.cursorStart || line <= d.cursorStop;
    if (!on) continue;
    int y = (d.row - 1) * 8 + line;
    for (int x = (d.column - 1) * 8; x < d.column * 8; ++x) {
      auto i = static_cast<std::size_t>((y * image.width + x) * 3);
      image.rgb[i] = c.r;
      image.rgb[i + 1] = c.g;
      image.rgb[i + 2] = c.b;
    }
  }
}

}  // namespace skyward
