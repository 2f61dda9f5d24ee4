// The host of a run the player watches, for every real-time way in (the window, the page): virtual
// time kept in step with real time (or with the sound device's clock), the keys taken at moments
// that a replay of the recording reproduces, the picture shown only when it changed, the pause,
// the sound's volume, the screenshot key, and a stop message left on the screen to be read. The
// way in is a LiveWindow: it hands events in and takes pictures out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "hosts/live/audio_link.h"
#include "hosts/live/key_map.h"
#include "hosts/live/pacing.h"
#include "hosts/live/presentation.h"
#include "hosts/live/recorder.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "platform/render.h"

namespace skyward {

// What the way in reports: a key of the machine's keyboard (already mapped), or one of its own
// doings.
struct LiveEvent {
  enum class Kind {
    kKey,
    kClose,
    kRedraw,
    kPause,
    kScreenshot,
    kFocusLost,
    kFocusGained,
    kMute,  // the sound off, or on again at its volume
    kVolumeUp,
    kVolumeDown,
  };
  Kind kind = Kind::kRedraw;
  Key key{};
};

// The event a key of the way in's own sends (keymap::HostKey, but for kNone and kFullscreen, which
// send none).
inline LiveEvent::Kind eventOfHostKey(keymap::HostKey key) {
  switch (key) {
    case keymap::HostKey::kScreenshot:
      return LiveEvent::Kind::kScreenshot;
    case keymap::HostKey::kPause:
      return LiveEvent::Kind::kPause;
    case keymap::HostKey::kMute:
      return LiveEvent::Kind::kMute;
    case keymap::HostKey::kVolumeUp:
      return LiveEvent::Kind::kVolumeUp;
    default:
      return LiveEvent::Kind::kVolumeDown;
  }
}

// Does what a key of the way in's own asks, the same in the window and the page: full screen
// through the way in (toggleFullscreen()), the others as events for the host (push(kind)). Held
// down, only the volume's keys repeat. False for HostKey::kNone: the key is the program's.
template <class Push, class ToggleFullscreen>
bool doHostKey(keymap::HostKey key, bool repeat, Push&& push, ToggleFullscreen&& toggleFullscreen) {
  using keymap::HostKey;
  if (key == HostKey::kNone) return false;
  const bool repeats = key == HostKey::kVolumeUp || key == HostKey::kVolumeDown;
  if (repeat && !repeats) return true;
  if (key == HostKey::kFullscreen) {
    toggleFullscreen();
  } else {
    push(eventOfHostKey(key));
  }
  return true;
}

// The window (or the page) as the host sees it. A test puts a fake with its own clock in its place.
class LiveWindow {
 public:
  virtual ~LiveWindow() = default;
  // Real time, ns, from any fixed start.
  virtual std::int64_t nowNs() = 0;
  // Returns once an event is waiting or timeoutNs has passed.
  virtual void waitEvent(std::int64_t timeoutNs) = 0;
  virtual std::optional<LiveEvent> poll() = 0;
  // Shows the screen, one image pixel per screen pixel.
  virtual void show(Image image) = 0;
  virtual void setTitle(const std::string& title) = 0;
  // Keeps the screen as the headless screenshot has it (a file, a download: the same colour
  // numbers and palette); returns what to tell the player ("screenshot NAME"), or throws with what
  // went wrong.
  virtual std::string saveScreenshot(const IndexedImage& image) = 0;
  // The sound's volume changed (percent; 0 while muted).
  virtual void soundChanged(int /*volume*/, bool /*muted*/) {}
};

struct LiveOptions {
  bool pauseOnBlur = false;  // losing the focus pauses until it comes back
  int volume = 100;          // percent
  bool muted = false;        // the sound off at the start (the volume kept for when it is on)
  // How far virtual time may run ahead of real time before the host waits: a millisecond for a
  // player; the page's tests, whose real time stands at a mark, hold exactly at it.
  std::int64_t aheadNs = pacing::kNsPerMs;
  // Asked after every wait (which then lasts at most kStopCheckNs) and at every advance of
  // virtual time: a reason (a signal came) ends the run from outside, as closing the window does,
  // whatever screen is up.
  std::function<std::string()> stopAsked;
};

// Keys reach the keyboard queue only at moments that a headless replay of the recorded script
// reproduces exactly:
// - while the program works, a key is given the next virtual millisecond; the replay schedules it
//   there too, and in both runs it enters the queue at the same advance of the clock;
// - while the program waits for a key, virtual time stands still (as the replay's wait is a single
//   jump); a key arriving then is given the millisecond of the real time it came at, and the wait
//   ends with one jump there, the jump the replay makes to that key.
// Keys scheduled beforehand (a replayed script) come at their own virtual times, paced like the
// rest.
//
// A run ended from outside (the window closed, a signal) ends where a headless replay of its
// recording given --run-for M ends: M is the next whole millisecond (and no earlier than the last
// key typed), the clock's deadline from then on; the program runs on to it without waiting and
// without taking keys, and the picture shown last is the screen there.
class LiveHost : public Host {
 public:
  static constexpr std::int64_t kMs = pacing::kNsPerMs;
  static constexpr std::int64_t kStallNs = 250 * kMs;     // behind by more: go on from here
  static constexpr std::int64_t kServiceNs = 8 * kMs;     // events taken at most this often at work
  static constexpr std::int64_t kStopCheckNs = 50 * kMs;  // a signal is seen this soon
  static constexpr int kVolumeStep = 10;                  // percent, per volume key

  LiveHost(LiveWindow& window, TimeOfDay start, LiveOptions options,
           KeyRecorder* recorder = nullptr, AudioLink* audio = nullptr);

  // Takes the platform's advances and tones from now on, and shows the first picture.
  void attach(Platform& p);

  void idle(Clock& clock) override;
  TimeOfDay timeOfDay(Cycles now) const override { return timeOfDayAt(start_, now); }
  // The stop message stays until a key is pressed (or the run is ended from outside).
  void stopped() override;
  // "the window was closed", or the reason stopAsked gave; empty until then.
  std::string endedBy() const override { return endedBy_; }

  // Shows the screen now when it changed since it was last shown (a way in about to hold the
  // program still).
  void showLatest();

  std::uint64_t dropped() const { return dropped_; }
  bool paused() const { return phase_ == Phase::kPausedByKey || phase_ == Phase::kPausedByBlur; }

 private:
  // Where the run stands. A pause records its cause: a pause by the focus lost ends when it comes
  // back; one by the key, only by the key. Ending is for good.
  enum class Phase {
    kRunning,
    kPausedByKey,
    kPausedByBlur,
    kStopped,  // the stop message held until a key
    kEnding,   // ended from outside: on to the deadline
  };

  // How a key taken from the window is handled.
  enum class Taking { kAtWork, kWaiting, kReading };

  std::int64_t elapsed(std::int64_t now);
  void onAdvance(Cycles after);
  void keepPace(Cycles after);
  bool ending() const { return phase_ == Phase::kEnding; }
  void endFromOutside(std::string why);
  void checkStop();
  void waitEvent(std::int64_t timeoutNs);
  void pump(Taking taking);
  void type(Key k, Taking taking);
  void holdPaused();
  void screenshot();
  void changeVolume(LiveEvent::Kind kind);
  void setPhase(Phase phase);

  LiveWindow& window_;
  TimeOfDay start_;
  LiveOptions options_;
  KeyRecorder* recorder_;
  AudioLink* audio_;
  Platform* platform_ = nullptr;

  std::int64_t origin_ = 0;  // real time of virtual time 0
  pacing::Every pump_{kServiceNs};
  Presentation shown_;
  Phase phase_ = Phase::kRunning;
  std::string endedBy_;           // why the run is ended from outside, once it is
  std::int64_t lastTypedMs_ = 0;  // the virtual millisecond of the last key typed
  bool keySeen_ = false;          // while stopped: a key ends it
  bool recordingFailed_ = false;
  int volume_ = 100;
  bool muted_ = false;
  std::uint64_t dropped_ = 0;
};

}  // namespace skyward
