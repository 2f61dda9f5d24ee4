// Runs the program to its end: the normal end, an error stop or the end of a headless run.
#include "app/entry.h"

#include <cstdio>

#include "app/program.h"
#include "platform/error.h"

namespace skyward {
namespace {

// The platform's program end: the starting screen again, any sound stopped. The end of a headless
// run, or a stop, may fall inside it; the program has ended all the same.
void programEnd(Platform& p) {
  try {
    p.screen.end();
    p.speaker.stop();
  } catch (const RunEnded&) {
  } catch (const StopError&) {
  } catch (const ProgramEnded&) {  // the window was closed meanwhile
  }
}

}  // namespace

RunResult runToEnd(Platform& p, GameEvents* events) {
  return runToEnd(p, events, [](Game& g) { runProgram(g); });
}

RunResult runToEnd(Platform& p, GameEvents* events, const std::function<void(Game&)>& program) {
  Game g(p);
  g.watcher = events;
  try {
    p.screen.start();
    program(g);
    // runProgram never returns; a stand-in that does has simply ended.
    programEnd(p);
    return {RunEnd::Ended, 0, {}};
  } catch (const ProgramEnded&) {
    programEnd(p);
    return {RunEnd::Ended, 0, {}};
  } catch (const RunEnded&) {
    // The screen stays as it was at that moment, for the picture taken at the end.
    return {RunEnd::TimeUp, 0, {}};
  } catch (const StopError& e) {
    std::string message = e.what();
    try {
      p.screen.printText("", true);
      p.screen.printText(message, true);
    } catch (const StopError&) {
      // The message could not be shown on the screen; stderr still has it.
    } catch (const RunEnded&) {
    } catch (const ProgramEnded&) {
      // The window was closed while the message was being shown; stderr still has it, and the
      // run is still a stop.
    }
    std::fprintf(stderr, "skyward: %s\n", message.c_str());
    std::fflush(stderr);
    p.host.stopped();
    programEnd(p);
    // The original machine reported an error stop with exit code 0, as if all went well; a stop
    // is a failure, so it ends with 1 here.
    return {RunEnd::Stopped, 1, message};
  }
}

}  // namespace skyward
