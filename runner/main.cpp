// The program's entry: reads the command line, checks its files, runs the program headless or in
// the window, and writes the pictures, sound and event log asked for.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "app/entry.h"
#include "app/event_log.h"
#include "hosts/headless/host.h"
#include "hosts/headless/replay.h"
#include "hosts/headless/script.h"
#include "hosts/headless/snapshots.h"
#include "io/font_file.h"
#include "io/output_file.h"
#include "io/png_file.h"
#include "io/recording.h"
#include "io/shown_text.h"
#include "io/wav.h"
#include "platform/error.h"
#include "platform/font.h"
#include "platform/platform.h"
#include "platform/render.h"
#include "runner/interrupt.h"
#include "runner/options.h"
#include "runner/remembered.h"
#include "runner/room.h"
#ifdef SKYWARD_HAVE_WINDOW
#include "runner/window_loader.h"
#endif

namespace skyward {
namespace {

// A size as a person reads it: 512 bytes, 3.4 KiB, 312.0 MiB.
std::string sizeText(std::uintmax_t bytes) {
  if (bytes < 1024) return fmt::format("{} byte{}", bytes, bytes == 1 ? "" : "s");
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double v = static_cast<double>(bytes) / 1024;
  std::size_t u = 0;
  while (v >= 1024 && u + 1 < std::size(units)) v /= 1024, ++u;
  return fmt::format("{:.1f} {}", v, units[u]);
}

void complain(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "skyward: %s\n", what.c_str());
  std::fflush(stderr);
}

// A fault, or, once a signal came, the signal's exit code without a message: whatever failed then
// failed because the signal cut it short.
int failure(const std::string& what, int code) {
  if (stopSignal() != 0) return exitCodeOfSignal(stopSignal());
  complain(what);
  return code;
}

// Every file the run writes, each made under a temporary name before the run starts and put in
// place when complete; a file not finished is dropped and its name left as it was.
struct Outputs {
  OutputFile screenshot, audio, events, record;
  std::unique_ptr<OutputStream> eventsStream;
  bool madeSnapshotDir = false;  // the snapshot folder did not exist before
};

// What a run needs besides the platform, all checked before it starts.
struct Session {
  const Options& options;
  std::unique_ptr<ScriptFile> script;  // the input's keys, when there is an input
  Outputs out;
  bool window = false;
  // A window session ended from outside (its window closed, a signal): where, and why.
  std::int64_t endedAtMs = -1;
  std::string endedBy;
  // The end mark of a recording replayed: where its session ended from outside.
  std::optional<std::int64_t> recordedEndMs;
};

// Finishes one output under its temporary name; a failure is reported (code 1) and drops it.
// After a signal a headless run writes nothing more: every output is dropped then. A window
// session ended by one has ended where its outputs end, and writes them all.
void writeOutput(const Session& session, OutputFile& file, int& code,
                 const std::function<void()>& write) {
  if (!file.isOpen() || (!session.window && stopSignal() != 0)) return;
  try {
    write();
  } catch (const std::exception& e) {
    file.drop();
    if (!session.window && stopSignal() != 0) return;
    complain(e.what());
    code = 1;
  }
}

// A run cut short: what it would have written at its end is not there to keep. (The recording
// is the window's, which drops or keeps it.)
void dropEndOutputs(Outputs& out) {
  for (OutputFile* f : {&out.screenshot, &out.audio, &out.events}) f->drop();
}

// The last line of a window's recording ended from outside: a comment saying where and why.
void endRecording(Session& session) {
  OutputFile& record = session.out.record;
  if (!record.isOpen() || session.endedAtMs < 0) return;
  std::ofstream file(record.writePath(), std::ios::binary | std::ios::app);
  file << recordingEnd(session.endedAtMs, session.endedBy);
  file.close();
  if (!file) {
    complain(fmt::format("{}: cannot write the recording's last line", shownText(record.path())));
    record.drop();
  }
}

// Puts every output written in place, or, when a signal came, none of them (a window session
// ended so has ended where its outputs end, and keeps them all; its recording and event log say
// where and why): the run's exit code, or 128 and the signal's number.
int putInPlace(Session& session, int code) {
  Outputs& out = session.out;
  OutputFile* files[] = {&out.screenshot, &out.audio, &out.events, &out.record};
  const int signal = stopSignal();  // one that comes from here on changes nothing
  if (signal != 0 && !session.window) {
    for (OutputFile* f : files) f->drop();
    return exitCodeOfSignal(signal);
  }
  endRecording(session);
  for (OutputFile* f : files) {
    if (!f->isOpen()) continue;
    try {
      f->commit();
    } catch (const OutputError& e) {
      complain(e.what());
      code = 1;
    }
  }
  return signal != 0 ? exitCodeOfSignal(signal) : code;
}

// Runs the program on a platform set up by a back end, with everything the options ask for;
// returns the exit code.
int runSession(Platform& p, Session& session, std::int64_t lastMs) {
  const Options& o = session.options;
  Outputs& out = session.out;
  if (session.script) scheduleScript(p.keyQueue, *session.script);
  // The window's host sees a signal itself and ends the run where a replay would.
  if (!session.window) p.clock.addListener([](Cycles, Cycles) { checkInterrupted(); });

  std::optional<Snapshots> snapshots;
  if (o.snapshotEveryMs > 0) {
    snapshots.emplace(p.screen, o.snapshotDir, o.snapshotEveryMs, lastMs);
    snapshots->attach(p.clock);
  }
  // Each line of the log is checked as it is written: one that fails ends the run there.
  std::optional<EventLog> log;
  if (out.eventsStream) {
    log.emplace(out.eventsStream->stream(), p.clock,
                [&out] { out.eventsStream->check("the event log"); });
  }
  // The WAV is written as the run goes, so that it holds only what is still to come; it is
  // opened on the temporary name and put in place with the rest.
  std::optional<WavWriter> wav;
  if (out.audio.isOpen()) {
    try {
      wav.emplace(out.audio.writePath(), p.clock.deadline(), kSampleRate, o.audio);
    } catch (const std::exception& e) {
      dropEndOutputs(out);
      return failure(e.what(), 1);
    }
    wav->attach(p.speaker, p.clock);
  }

  RunResult result;
  try {
    result = runToEnd(p, log ? &*log : nullptr);
    if (snapshots) snapshots->finish();  // every picture in place, or the first that is not
    // A window session ended from outside ends at the clock's deadline; its event log says so.
    if (session.window && result.end == RunEnd::TimeUp && !p.host.endedBy().empty()) {
      session.endedAtMs = msFromCycles(p.clock.now());
      session.endedBy = p.host.endedBy();
      if (log) log->ended(session.endedBy);
    }
  } catch (const Interrupted& i) {
    return exitCodeOfSignal(i.signal);
  } catch (const std::exception& e) {  // an output that could not be written part-way
    dropEndOutputs(out);
    return failure(e.what(), 1);
  }

  int code = result.exitCode;
  // A long script is read as the run goes: one that changed since it was checked typed less.
  if (session.script && !session.script->fault().empty()) {
    complain(session.script->fault());
    code = 1;
  }
  writeOutput(session, out.screenshot, code, [&] {
    writePng(out.screenshot.writePath(), renderIndexed(p.screen.display(), p.screen.font()),
             o.screenshot);
  });
  writeOutput(session, out.audio, code, [&] { wav->finish(p.clock.now()); });
  writeOutput(session, out.events, code, [&] { out.eventsStream->close("the event log"); });
  return code;
}

int runHeadless(const Options& o, const Font& font, Session& session) {
  HeadlessHost host(o.clock);
  auto p = std::make_unique<Platform>(host, font);
  host.watch(p->keyQueue);
  p->clock.setSpeed(o.speed);
  p->clock.setDeadline(cyclesFromMs(o.runForMs));
  return runSession(*p, session, o.runForMs);
}

// Reads the input script and what its header says of the run; false, after the message, when it
// cannot be replayed (or, `outOfMemory` set, not held).
bool readInput(Options& o, Session& session, bool& outOfMemory) {
  try {
    // Headless, a long script is read as the run reaches it; the window, which schedules the
    // keys typed in it beside the script's, holds them all.
    session.script = std::make_unique<ScriptFile>(o.input, !o.headless);
    const ScriptFile& script = *session.script;
    if (auto header = readRecordingHeader(script.head())) {
      ReplayCheck check = checkRecording(o, *header);
      if (!check.refusal.empty()) {
        complain(fmt::format("{}: {}", shownText(o.input), check.refusal));
        return false;
      }
      if (!check.warning.empty()) {
        complain(fmt::format("warning: {}: {}", shownText(o.input), check.warning));
      }
      applyRecordedRun(o, *header);
      session.recordedEndMs =
          readRecordingEndLine(script.lastLine(), script.lastLineNumber(), kMaxRunMs);
    }
    return true;
  } catch (const ScriptError& e) {
    if (stopSignal() != 0) return false;  // the read was cut short by the signal
    complain(e.line() > 0 ? fmt::format("{}:{}: {}", shownText(o.input), e.line(), e.what())
                          : fmt::format("{}: {}", shownText(o.input), e.what()));
  } catch (const RecordingError& e) {
    complain(fmt::format("{}:{}: {}", shownText(o.input), e.line(), e.what()));
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
    complain(fmt::format("{}: not enough memory to hold the script's keys", shownText(o.input)));
  }
  return false;
}

// Makes every output the run will write, so that one that cannot be written costs no run.
bool openOutputs(const Options& o, bool window, Outputs& out) {
  try {
    if (!o.snapshotDir.empty()) {
      std::error_code ec;
      out.madeSnapshotDir = !std::filesystem::exists(o.snapshotDir, ec);
      std::filesystem::create_directories(o.snapshotDir, ec);
      if (ec || !std::filesystem::is_directory(o.snapshotDir)) {
        throw OutputError(fmt::format("{}: cannot make the snapshot directory{}",
                                      shownText(o.snapshotDir),
                                      ec ? ": " + ec.message() : std::string()));
      }
      OutputFile probe((std::filesystem::path(o.snapshotDir) / snapshotName(0)).string());
    }
    if (!o.screenshot.empty()) out.screenshot = OutputFile(o.screenshot);
    if (!o.audio.empty()) out.audio = OutputFile(o.audio);
    if (window && !o.record.empty()) out.record = OutputFile(o.record);
    if (!o.events.empty()) {
      out.events = OutputFile(o.events);
      out.eventsStream = std::make_unique<OutputStream>(out.events.writePath(), o.events);
    }
  } catch (const OutputError& e) {
    failure(e.what(), 1);
    return false;
  }
  // Two outputs under one name: one would silently take the other's place.
  std::vector<const OutputFile*> files{&out.screenshot, &out.audio, &out.events, &out.record};
  std::erase_if(files, [](const OutputFile* f) { return !f->isOpen() || f->direct(); });
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      std::error_code ec;
      auto where = [&](const OutputFile* f) {
        return std::filesystem::weakly_canonical(std::filesystem::absolute(f->target(), ec), ec);
      };
      if (where(files[i]) == where(files[j])) {
        complain(fmt::format("{} and {} name the same file; each output needs its own",
                             shownText(files[i]->path()), shownText(files[j]->path())));
        return false;
      }
    }
  }
  // What a killed run of the same outputs left: named once, never removed (another run may be
  // writing it now).
  for (const OutputFile* f : files) {
    for (const auto& left : f->leftBehind()) {
      complain(fmt::format(
          "{}: {} is left from a run that was stopped ({}); remove it once no "
          "other run writes {}",
          shownText(f->path()), shownText(left.path), sizeText(left.bytes), shownText(f->path())));
    }
  }
  return true;
}

// Before a run whose length is known: its sound and its snapshots fit where they are written, and
// a snapshot folder holds no pictures of another run. False, after the message, when not.
bool roomForTheRun(const Options& o, const Outputs& out, std::int64_t lastMs) {
  namespace fs = std::filesystem;
  auto folderOf = [](const std::string& file) {
    fs::path parent = fs::path(file).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
  };
  if (o.snapshotEveryMs > 0) {
    std::string other = foreignSnapshot(o.snapshotDir, o.snapshotEveryMs, lastMs);
    if (!other.empty()) {
      complain(fmt::format(
          "{}: holds {}, a snapshot this run would not write over; left beside this run's, it "
          "would look like part of it: empty the folder, or name another",
          shownText(o.snapshotDir), shownText(other)));
      return false;
    }
  }
  if (lastMs <= 0) return true;
  std::vector<SpaceNeed> needs;
  if (out.audio.isOpen() && !out.audio.direct()) {
    needs.push_back({o.audio, folderOf(out.audio.target()), wavBytes(lastMs), 1,
                     fmt::format("the sound of up to {} ms", lastMs)});
  }
  if (o.snapshotEveryMs > 0 && lastMs / o.snapshotEveryMs > 0) {
    const std::int64_t count = lastMs / o.snapshotEveryMs;
    needs.push_back({o.snapshotDir, o.snapshotDir, 1, count,
                     fmt::format("{} snapshots of at least a block each", count)});
  }
  std::string refusal = spaceRefusal(needs, systemFreeSpace);
  if (refusal.empty()) return true;
  complain(refusal);
  return false;
}

int runWith(Options& o);

int run(int argc, char** argv) {
  catchStopSignals();
  auto parsed = parseOptions(argc, argv, std::cout, std::cerr);
  if (!parsed.options) return parsed.exitCode;
  try {
    return runWith(*parsed.options);
  } catch (const std::bad_alloc&) {
    // Most of what a run holds is its script's keys.
    const std::string& input = parsed.options->input;
    complain(input.empty() ? std::string("not enough memory for the run")
                           : fmt::format("{}: not enough memory for the run and the script's keys",
                                         shownText(input)));
    return 1;
  }
}

// The options a headless run takes: false, after the message, for --record; the window's own
// options are taken, so that one command line serves both ways of running, but said.
bool takenHeadless(const Options& o) {
  if (!o.record.empty()) {
    // Nothing would be written: a headless run's keys are already its --input.
    complain("--record: only the window records the keys typed; a headless run has none to record");
    return false;
  }
  if (!o.windowOnly.empty()) {
    std::string names;
    for (const auto& n : o.windowOnly) names += (names.empty() ? "" : ", ") + n;
    complain(fmt::format("{}: {} for the window; a headless run has none and leaves {} alone",
                         names, o.windowOnly.size() == 1 ? "an option" : "options",
                         o.windowOnly.size() == 1 ? "it" : "them"));
  }
  return true;
}

#ifdef SKYWARD_HAVE_WINDOW
WindowOptions windowOptionsFor(const Options& o, Session& session) {
  WindowOptions w;
  w.scale = o.scale;
  w.fullscreen = o.fullscreen;
  w.speed = o.speed;
  // A replay plays the same game only from the same time of day: the recording's, or the
  // --clock given, or, for a script without either, the headless runner's midnight.
  if (o.clockGiven || !o.input.empty()) w.start = o.clock;
  w.sound = !o.mute;
  // The window writes the keys into the temporary file; it is put in place when the run ends.
  w.record = session.out.record.writePath();
  w.recordFailed = [&session](const std::string& message) {
    complain(message);
    session.out.record.drop();
  };
  w.recordName = o.record;
  // A signal ends the session as closing the window does, whatever screen waits.
  w.stopAsked = [] { return stopSignal() != 0 ? signalName(stopSignal()) : std::string(); };
  w.scaleGiven = o.scaleGiven;
  w.aspect = picture::aspectNamed(o.aspect).value_or(picture::Aspect::kFourThree);
  w.volume = o.volume;
  w.pauseOnBlur = o.pauseOnBlur;
  return w;
}
#endif

int runWith(Options& o) {
  // Everything read or made before the run starts, so that a fault costs no run.
  Session session{o, {}, {}, false, -1, {}, {}};
  if (bool outOfMemory = false; !o.input.empty() && !readInput(o, session, outOfMemory)) {
    return stopSignal() != 0 ? exitCodeOfSignal(stopSignal()) : outOfMemory ? 1 : 2;
  }
  Font font;
  try {
    font = o.font.empty() ? loadDefaultFont() : loadFont(o.font);
  } catch (const FontError& e) {
    return failure(e.what(), 1);  // a font from a pipe nobody writes: the signal ends the wait
  }

  bool headless = o.headless;
#ifndef SKYWARD_HAVE_WINDOW
  if (!headless) complain("this build has no window; running headless");
  headless = true;
#endif
  if (headless && !takenHeadless(o)) return 2;
  session.window = !headless;
  // A recording that says where its session ended replays headless to there, as --run-for would.
  if (headless && !o.runForGiven && session.recordedEndMs) o.runForMs = *session.recordedEndMs;
  if (!openOutputs(o, !headless, session.out)) {
    return stopSignal() != 0 ? exitCodeOfSignal(stopSignal()) : 1;
  }
  if (!roomForTheRun(o, session.out, headless || o.runForGiven ? o.runForMs : 0)) {
    std::error_code ec;
    if (session.out.madeSnapshotDir) std::filesystem::remove(o.snapshotDir, ec);  // if empty
    return 2;
  }
  if (stopSignal() != 0) return exitCodeOfSignal(stopSignal());

#ifdef SKYWARD_HAVE_WINDOW
  if (!headless) {
    WindowOptions w = windowOptionsFor(o, session);
    // The player's remembered choices, under the options given; what is changed in the window
    // is remembered.
    Remembered remembered(o, complain);
    remembered.applyTo(o, w);
    w.changed = [&remembered](const WindowChange& change) { remembered.take(change); };
    bool ran = false;
    int code = runInLoadedWindow(w, font, [&](Platform& p) {
      ran = true;
      if (o.runForGiven) p.clock.setDeadline(cyclesFromMs(o.runForMs));
      return runSession(p, session, o.runForGiven ? o.runForMs : 0);
    });
    if (!ran) return code;  // no window: nothing was written
    return putInPlace(session, code);
  }
#endif
  if (o.screenshot.empty() && o.audio.empty() && o.events.empty() && o.snapshotEveryMs == 0) {
    complain(
        "a headless run shows nothing by itself: name what to write (--screenshot FILE.png, "
        "--audio FILE.wav, --events FILE or --snapshot-every MS --snapshot-dir DIR) and the keys "
        "to type (--input FILE)");
    return 2;
  }
  return putInPlace(session, runHeadless(o, font, session));
}

}  // namespace
}  // namespace skyward

int main(int argc, char** argv) {
  try {
    return skyward::run(argc, argv);
  } catch (const skyward::Interrupted& i) {
    return skyward::exitCodeOfSignal(i.signal);
  } catch (const std::exception& e) {
    skyward::complain(e.what());
    return 1;
  }
}
