// The window's remembered settings in a run.
#include "runner/remembered.h"

#include <algorithm>

#include "io/output_file.h"
#include "io/user_dirs.h"

namespace skyward {
namespace {

// True when the command line named this option, spelled as parseOptions lists it. A value equal to
// the default still counts, so --volume 100 beats a remembered 40.
bool given(const Options& o, const char* option) {
  return std::find(o.windowOnly.begin(), o.windowOnly.end(), option) != o.windowOnly.end();
}

// An empty path stands for no file: nothing is loaded and take() saves nothing.
std::string pathFor(const Options& o) {
  if (o.noSettings) return {};
  return settingsFile().value_or(std::string());
}

}  // namespace

Remembered::Remembered(const Options& o, std::function<void(const std::string&)> complain)
    : Remembered(pathFor(o), std::move(complain)) {}

Remembered::Remembered(std::string path, std::function<void(const std::string&)> complain)
    : path_(std::move(path)), complain_(std::move(complain)) {
  if (path_.empty()) return;
  ReadSettings r = loadSettings(path_);
  if (!r.problem.empty()) complain_(r.problem);
  settings_ = std::move(r.settings);
}

// Options given are skipped here and never copied into settings_, so a later save cannot make a
// one-run override permanent.
void Remembered::applyTo(const Options& o, WindowOptions& w) const {
  const Settings& s = settings_;
  if (!given(o, "--fullscreen")) w.fullscreen = s.fullscreen;
  if (!given(o, "--volume")) w.volume = s.volume;
  // --mute opens no sound device; a remembered mute opens it silent, for Ctrl+M to turn on.
  if (!given(o, "--mute")) w.muted = s.mute;
  if (!given(o, "--aspect")) {
    w.aspect = picture::aspectNamed(s.aspect).value_or(picture::Aspect::kFourThree);
  }
  if (!given(o, "--pause-on-blur")) w.pauseOnBlur = s.pauseOnBlur;
  if (!given(o, "--scale") && s.windowSize) {
    w.size = picture::Size{s.windowSize->w, s.windowSize->h};
  }
}

void Remembered::take(const WindowChange& change) {
  // Changes go into a copy, so fields the change leaves out are kept and the result can be
  // compared after clamping: volume 130 with 100 remembered becomes 100 and writes nothing.
  Settings s = settings_;
  if (change.fullscreen) s.fullscreen = *change.fullscreen;
  if (change.volume) s.volume = std::clamp(*change.volume, 0, 100);
  if (change.muted) s.mute = *change.muted;
  if (change.size) {
    s.windowSize = Settings::Size{std::clamp(change.size->w, 1, kMaxWindowSide),
                                  std::clamp(change.size->h, 1, kMaxWindowSide)};
  }
  if (s == settings_) return;
  // Kept before saving, so a failed write loses nothing in this run and the next change tries to
  // save it all again.
  settings_ = s;
  if (path_.empty()) return;
  try {
    saveSettings(path_, settings_);
  } catch (const OutputError& e) {
    // The flag silences repeated messages only; later saves are still attempted.
    if (!saveFailed_) complain_(std::string(e.what()) + "; the settings are not remembered");
    saveFailed_ = true;
  }
}

}  // namespace skyward
