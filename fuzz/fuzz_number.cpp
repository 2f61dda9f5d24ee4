// Feeds arbitrary bytes to the number reader and checks that the number forms read back.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "platform/screen.h"
#include "platform/text.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// A written number must read back as the whole line, within the seven digits it was written with.
void roundTrip(skyward::Real v) {
  if (!std::isfinite(v)) return;
  skyward::Text written = skyward::numberText(v);
  std::optional<double> back = skyward::readWholeNumber(written);
  require(back.has_value());
  double expected = static_cast<double>(v);
  require(std::fabs(*back - expected) <= std::fabs(expected) * 6e-7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  skyward::NumberRead n = skyward::readNumber(text);
  require(n.length <= text.size());
  require(n.any || n.length == 0);
  if (n.any) {
    // The start that was read reads the same on its own.
    skyward::NumberRead again = skyward::readNumber(text.substr(0, n.length));
    require(again.any && again.length == n.length);
    require(again.value == n.value || (std::isnan(again.value) && std::isnan(n.value)));
  }

  std::optional<double> whole = skyward::readWholeNumber(text);
  if (whole && n.any) require(*whole == n.value);
  if (whole && std::fabs(*whole) < 3.4e38) roundTrip(static_cast<skyward::Real>(*whole));

  skyward::Clock clock;
  skyward::TextOps ops(clock);
  double value = ops.textValue(skyward::Text(text));
  require(n.any ? value == n.value : value == 0);

  // The first bytes taken as a real and as an integer.
  if (size >= 4) {
    std::uint32_t bits;
    std::memcpy(&bits, data, 4);
    roundTrip(std::bit_cast<skyward::Real>(bits));
  }
  if (size >= 2) {
    std::int16_t i;
    std::memcpy(&i, data, 2);
    skyward::Text written = skyward::numberText(static_cast<skyward::Integer>(i));
    std::optional<double> back = skyward::readWholeNumber(written);
    require(back && *back == i);
  }
  return 0;
}
