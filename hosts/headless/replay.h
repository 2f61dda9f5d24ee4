// A script read to be replayed: its keys, and, when it is a recording, what its header says of
// the run (the time of day, the speed, the costs it was made with). The one reader of a
// recording for every way in.
#pragma once

#include <optional>
#include <string_view>

#include "hosts/headless/script.h"
#include "io/recording.h"

namespace skyward {

struct Replay {
  Script keys;
  std::optional<RecordingHeader> header;  // nothing for a plain input script
};

// Throws ScriptError or RecordingError, each with its line: the keys are read first, then the
// header.
inline Replay readReplay(std::string_view text) {
  Replay r;
  r.keys = parseScript(text);
  r.header = readRecordingHeader(text);
  return r;
}

}  // namespace skyward
