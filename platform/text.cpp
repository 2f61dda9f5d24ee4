// Text operations and the number reader (to be built).
#include "platform/text.h"

namespace skyward {
NumberRead readNumber(std::string_view) { return {}; }
std::optional<double> readWholeNumber(std::string_view) { return std::nullopt; }
Text TextOps::rightChars(const Text&, int) { return {}; }
int TextOps::findText(const Text&, const Text&) { return 0; }
Text TextOps::charText(int) { return {}; }
double TextOps::textValue(const Text&) { return 0; }
int TextOps::compareText(const Text&, const Text&) { return 0; }
}  // namespace skyward
