// PSF font loading (to be built).
#include "platform/font.h"

namespace skyward {
Font loadFont(const std::string& path) { throw FontError(path + ": fonts not built yet"); }
Font parseFont(const std::string&, const std::string& name) { throw FontError(name); }
}  // namespace skyward
