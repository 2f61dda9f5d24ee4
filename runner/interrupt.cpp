// Noting the stop signals, so that a run ends cleanly between two steps of virtual time.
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

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kStopSignals) sigaddset(&action.sa_mask, s);
  // No restart: a call that waits (a script or a font from a pipe nobody writes, a write to a
  // full pipe) gives up at the signal.
  action.sa_flags = 0;
  for (int s : kStopSignals) {
    struct sigaction before {};
    if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
  // A reader that went away makes the write fail with EPIPE, reported and handled as a failed
  // write, instead of killing the program with its files half done.
  std::signal(SIGPIPE, SIG_IGN);
  // The same for a file grown past the size limit (ulimit -f): the write fails, as on a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
}

int stopSignal() {
  return gSignal;
}

void checkInterrupted() {
  if (gSignal != 0) throw Interrupted{gSignal};
}

std::string signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP (the terminal was closed)";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace skyward
