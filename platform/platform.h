// The whole platform layer as the game sees it: one object per run, holding the clock, the screen,
// the keyboard, the speaker, the generator and the text operations.
#pragma once

#include "platform/clock.h"
#include "platform/data_area.h"
#include "platform/font.h"
#include "platform/host.h"
#include "platform/key_queue.h"
#include "platform/key_reader.h"
#include "platform/random.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "platform/text.h"
#include "platform/text_refs.h"

namespace skyward {

struct Platform {
  Platform(Host& backEnd, const Font& font)
      : keyQueue(clock),
        screen(clock, keyQueue, backEnd, font, refs),
        speaker(clock, refs),
        keys(clock, keyQueue, backEnd),
        dataArea(clock, keyQueue),
        rng(clock),
        text(clock),
        host(backEnd) {
    clock.deliverKeysTo(&keyQueue);
    screen.setSpeaker(&speaker);
  }
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  Clock clock;
  TextRefs refs;
  KeyQueue keyQueue;
  Screen screen;
  Speaker speaker;
  KeyReader keys;
  DataArea dataArea;
  Random rng;
  TextOps text;
  Host& host;  // the back end that hosts the run
};

}  // namespace skyward
