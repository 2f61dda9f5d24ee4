// Where the running program's own file is, to find what is installed beside it.
#pragma once

#include <optional>
#include <string>

namespace skyward {

// The program's file, its links followed; nothing when the system does not say.
std::optional<std::string> programFile();

}  // namespace skyward
