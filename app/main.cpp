// The program's entry: reads the command line, checks its files, runs the program headless or in
// the window, and writes the pictures, sound and event log asked for.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "app/entry.h"
#include "app/event_log.h"
#include "app/options.h"
#include "platform/error.h"
#include "platform/font.h"
#include "platform/headless/host.h"
#include "platform/headless/script.h"
#include "platform/headless/snapshots.h"
#include "platform/platform.h"
#include "platform/render.h"
#include "platform/wav.h"
#ifdef SKYWARD_HAVE_WINDOW
#include "app/window_loader.h"
#endif

namespace skyward {
namespace {

void complain(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "skyward: %s\n", what.c_str());
  std::fflush(stderr);
}

// What a run needs besides the platform, all checked before it starts.
struct Session {
  const Options& options;
  std::vector<ScriptEvent> script;
  std::unique_ptr<std::ofstream> eventsFile;
};

// Runs the program on a platform set up by a back end, with everything the options ask for;
// returns the exit code.
int runSession(Platform& p, Session& session) {
  const Options& o = session.options;
  scheduleScript(p.keyboard, session.script);

  std::optional<Snapshots> snapshots;
  if (o.snapshotEveryMs > 0) {
    snapshots.emplace(p.screen, o.snapshotDir, o.snapshotEveryMs);
    snapshots->attach(p.clock);
  }
  std::optional<EventLog> log;
  if (session.eventsFile) log.emplace(*session.eventsFile, p.clock);
  std::optional<WavWriter> wav;  // written as the run goes, so that it holds only what is to come
  if (!o.audio.empty()) {
    try {
      wav.emplace(o.audio, p.clock.deadline());
    } catch (const std::exception& e) {
      complain(e.what());
      return 1;
    }
    wav->attach(p.speaker, p.clock);
  }

  RunResult result;
  try {
    result = runToEnd(p, log ? &*log : nullptr);
  } catch (const std::exception& e) {  // a snapshot that could not be written
    complain(e.what());
    return 1;
  }

  int code = result.exitCode;
  if (!o.screenshot.empty()) {
    try {
      writePng(o.screenshot, render(p.screen.display(), p.screen.font()));
    } catch (const std::exception& e) {
      complain(e.what());
      code = 1;
    }
  }
  if (wav) {
    try {
      wav->finish(p.clock.now());
    } catch (const std::exception& e) {
      complain(e.what());
      code = 1;
    }
  }
  if (session.eventsFile && !*session.eventsFile) {
    complain(fmt::format("{}: cannot write the event log", o.events));
    code = 1;
  }
  return code;
}

int runHeadless(const Options& o, const Font& font, Session& session) {
  HeadlessHost host(o.clock);
  auto p = std::make_unique<Platform>(host, font);
  host.watch(p->keyboard);
  p->clock.setSpeed(o.speed);
  p->clock.setDeadline(cyclesFromMs(o.runForMs));
  return runSession(*p, session);
}

int run(int argc, char** argv) {
  auto parsed = parseOptions(argc, argv, std::cout, std::cerr);
  if (!parsed.options) return parsed.exitCode;
  Options& o = *parsed.options;

  // Everything read or made before the run starts, so that a fault costs no run.
  Session session{o, {}, nullptr};
  if (!o.input.empty()) {
    try {
      const std::string text = readScriptFile(o.input);
      session.script = parseScript(text);
      applyRecordedRun(o, recordedRun(text));
    } catch (const ScriptError& e) {
      complain(e.line() > 0 ? fmt::format("{}:{}: {}", o.input, e.line(), e.what())
                            : fmt::format("{}: {}", o.input, e.what()));
      return 2;
    }
  }
  Font font;
  try {
    font = loadFont(o.font);
  } catch (const FontError& e) {
    complain(e.what());
    return 1;
  }
  if (!o.snapshotDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.snapshotDir, ec);
    if (ec || !std::filesystem::is_directory(o.snapshotDir)) {
      complain(fmt::format("{}: cannot make the snapshot directory{}", o.snapshotDir,
                           ec ? ": " + ec.message() : std::string()));
      return 1;
    }
  }
  if (!o.events.empty()) {
    session.eventsFile = std::make_unique<std::ofstream>(o.events, std::ios::binary);
    if (!*session.eventsFile) {
      complain(fmt::format("{}: cannot open the event log for writing", o.events));
      return 1;
    }
  }

  bool headless = o.headless;
#ifdef SKYWARD_HAVE_WINDOW
  if (!headless) {
    WindowOptions w;
    w.scale = o.scale;
    w.fullscreen = o.fullscreen;
    w.speed = o.speed;
    w.sound = !o.mute;
    w.record = o.record;
    w.scaleGiven = o.scaleGiven;
    w.aspect = picture::aspectNamed(o.aspect).value_or(picture::Aspect::kFourThree);
    w.volume = o.volume;
    w.pauseOnBlur = o.pauseOnBlur;
    return runInLoadedWindow(w, font, [&](Platform& p) {
      if (o.runForGiven) p.clock.setDeadline(cyclesFromMs(o.runForMs));
      return runSession(p, session);
    });
  }
#else
  if (!headless) complain("this build has no window; running headless");
#endif
  if (o.screenshot.empty() && o.audio.empty() && o.events.empty() && o.snapshotEveryMs == 0) {
    complain(
        "a headless run shows nothing by itself: name what to write (--screenshot FILE.png, "
        "--audio FILE.wav, --events FILE or --snapshot-every MS --snapshot-dir DIR) and the keys "
        "to type (--input FILE)");
    return 2;
  }
  return runHeadless(o, font, session);
}

}  // namespace
}  // namespace skyward

int main(int argc, char** argv) {
  try {
    return skyward::run(argc, argv);
  } catch (const std::exception& e) {
    skyward::complain(e.what());
    return 1;
  }
}
