// Random command texts for the turtle on a graphics screen: it may stop the program, never crash.
//
// The input is split at zero bytes: the first piece is the command text, the next up to three are
// text variables with the handles 1, 2 and 3 (a reference to the first is the bytes 3, 1, 0).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/error.h"
#include "testing/draw_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skyward;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (pieces.size() < 3) {
    std::size_t zero = input.find('\0', start);
    if (zero == std::string::npos) break;
    pieces.push_back(input.substr(start, zero - start));
    start = zero + 1;
  }
  pieces.push_back(input.substr(start));

  drawtest::Bench b;
  // Variables first, so that they get the handles 1, 2, 3 in order.
  std::vector<Text> variables(pieces.begin() + 1, pieces.end());
  for (const Text& v : variables) b.screen.stringRef(v);
  // A bound on virtual time ends texts that nest references into very long runs.
  b.clock.setDeadline(b.clock.now() + cyclesFromMs(5000));
  b.screen.moveTo(160, 100);
  try {
    b.screen.drawTurtle(pieces[0]);
  } catch (const StopError&) {
  } catch (const RunEnded&) {
  }
  for (const auto& row : b.d().pixels) {
    for (auto v : row) {
      if (v > 3) std::abort();
    }
  }
  if (b.d().cursorX < -32768 || b.d().cursorX > 32767 || b.d().cursorY < -32768 ||
      b.d().cursorY > 32767) {
    std::abort();
  }
  return 0;
}
