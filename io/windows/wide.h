// Names as Windows takes them (UTF-16) and as the program keeps them (UTF-8).
#pragma once

#include <string>

namespace skyward {

// A UTF-8 name in UTF-16, for the system's wide calls; bytes that are not UTF-8 are kept as the
// replacement character.
std::wstring wideName(const std::string& utf8);
// A UTF-16 name in UTF-8.
std::string utf8Name(const std::wstring& wide);
// The system's message for an error code (GetLastError's), in UTF-8, without its full stop.
std::string systemMessage(unsigned long error);
// The C library's errno nearest to a Windows error code, for callers that report errno.
int errnoOf(unsigned long error);

}  // namespace skyward
