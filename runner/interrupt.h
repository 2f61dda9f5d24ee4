// SIGINT and SIGTERM: the run stops at its next step of virtual time, drops the files it has not
// finished and exits with 128 and the signal's number.
#pragma once

namespace skyward {

// Thrown at the first advance of the clock after a signal came.
struct Interrupted {
  int signal;
};

// Notes SIGINT and SIGTERM from now on. A second one of them ends the program at once (exit 128
// and its number), leaving only temporary files.
void catchStopSignals();
// The signal that came, or 0.
int stopSignal();
// Throws Interrupted when a signal came.
void checkInterrupted();
// The exit code of a run ended by a signal.
inline int exitCodeOfSignal(int signal) {
  return 128 + signal;
}

}  // namespace skyward
