// The program's start on Windows: its arguments as the system has them (UTF-16), handed on in
// UTF-8 as on every other system, and the console set to show UTF-8 as it is written.
#include <windows.h>

#include <string>
#include <vector>

#include "io/windows/wide.h"

// The program's own main, renamed in this build.
int skyward_main(int argc, char** argv);

int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> words;
  words.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) words.push_back(skyward::utf8Name(argv[i]));
  std::vector<char*> pointers;
  for (auto& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  return skyward_main(argc, pointers.data());
}
