// A test's tool on Windows: starts a command on this console, waits until a file appears (the
// command is then under way), sends the console's Ctrl+C or Ctrl+Break to every program on it, and
// writes the command's exit code to a file (the console itself is a window nobody reads).
// Usage: skyward_console_ctrl c|break WAIT_FOR_FILE EXIT_CODE_FILE COMMAND_LINE
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    std::fputs("usage: skyward_console_ctrl c|break WAIT_FOR_FILE EXIT_CODE_FILE COMMAND\n",
               stderr);
    return 2;
  }
  const bool breaks = std::wstring(argv[1]) == L"break";
  // The event is for the command, not for this. (Not by ignoring Ctrl+C, which the command would
  // inherit and keep, as a program started with SIGINT ignored keeps it so.)
  SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring command = argv[4];
  // Ctrl+Break goes to the command's own process group; Ctrl+C, which a new group would ignore,
  // to every program on the console.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                      breaks ? CREATE_NEW_PROCESS_GROUP : 0, nullptr, nullptr, &startup,
                      &process)) {
    return 2;
  }
  DWORD code = STILL_ACTIVE;
  for (int i = 0; i < 1200 && GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES; ++i) {
    if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;
  }
  if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) {
    GenerateConsoleCtrlEvent(breaks ? CTRL_BREAK_EVENT : CTRL_C_EVENT,
                             breaks ? process.dwProcessId : 0);
    WaitForSingleObject(process.hProcess, 60000);
  }
  GetExitCodeProcess(process.hProcess, &code);
  if (FILE* f = _wfopen(argv[3], L"w")) {
    std::fprintf(f, "%lu\n", code);
    std::fclose(f);
  }
  if (code == STILL_ACTIVE) TerminateProcess(process.hProcess, 1);
  return 0;
}
