// Noting the console's stop events on Windows as the stop signals are noted elsewhere: Ctrl+C as
// SIGINT, Ctrl+Break as SIGBREAK, and the console closed, the user logging off or the system
// shutting down as SIGHUP, so that a run ends cleanly between two steps of virtual time.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "runner/interrupt.h"

namespace skyward {
namespace {

// What a closed terminal is called where there are terminals; Windows has no number for it.
constexpr int kHangUp = 1;

std::atomic<int> gSignal{0};

BOOL WINAPI onConsoleEvent(DWORD event) {
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT:
      signal = SIGINT;
      break;
    case CTRL_BREAK_EVENT:
      signal = SIGBREAK;
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      signal = kHangUp;
      break;
    default:
      return FALSE;
  }
  int none = 0;
  if (!gSignal.compare_exchange_strong(none, signal)) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
      ExitProcess(static_cast<UINT>(exitCodeOfSignal(signal)));
    }
  }
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // The system ends the process as soon as this returns (and in any case a few seconds later):
  // the run finishes its files meanwhile and ends the process itself.
  for (;;) Sleep(INFINITE);
}

}  // namespace

void catchStopSignals() {
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int stopSignal() {
  return gSignal.load();
}

void checkInterrupted() {
  if (const int s = gSignal.load(); s != 0) throw Interrupted{s};
}

std::string signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "Ctrl+C";
    case SIGBREAK:
      return "Ctrl+Break";
    case kHangUp:
      return "the console was closed";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace skyward
