// The signals that end a run: SIGINT, SIGTERM, SIGHUP (the terminal closed) and SIGQUIT. The run
// stops at its next step of virtual time (or its next wait), drops the files it has not finished
// and exits with 128 and the signal's number. SIGPIPE is ignored: a write to a closed pipe fails
// like any other write.
#pragma once

#include <string>

namespace skyward {

// Thrown at the first advance of the clock, or the first wait, after a signal came.
struct Interrupted {
  int signal;
};

// Notes the stop signals from now on, except one the program was started with ignored (a
// background job's SIGINT, nohup's SIGHUP), which stays ignored. A second one ends the program at
// once (exit 128 and its number), leaving only temporary files.
void catchStopSignals();
// The signal that came, or 0.
int stopSignal();
// Throws Interrupted when a signal came.
void checkInterrupted();
// The exit code of a run ended by a signal.
inline int exitCodeOfSignal(int signal) {
  return 128 + signal;
}
// The signal's name, "SIGTERM", and for SIGHUP what it usually means.
std::string signalName(int signal);

}  // namespace skyward
