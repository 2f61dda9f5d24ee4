// Noting SIGINT and SIGTERM, so that a run ends cleanly between two steps of virtual time.
#include "runner/interrupt.h"

#include <unistd.h>

#include <csignal>

namespace skyward {
namespace {

volatile std::sig_atomic_t gSignal = 0;

extern "C" void onStopSignal(int signal) {
  if (gSignal != 0) _exit(exitCodeOfSignal(signal));
  gSignal = signal;
}

}  // namespace

void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // No restart: a read that waits (a script from a pipe) gives up at the signal.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int stopSignal() {
  return gSignal;
}

void checkInterrupted() {
  if (gSignal != 0) throw Interrupted{gSignal};
}

}  // namespace skyward
