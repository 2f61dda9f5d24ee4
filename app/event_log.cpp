// The event log: one JSON object a line for each thing that happens in a game.
#include "app/event_log.h"

#include <fmt/format.h>

#include <cmath>

namespace skyward {

// Each event method formats only its own fields and hands them to line(), which adds the virtual
// time and event name and writes the finished line. Scores pass through jsonReal first, so they
// come out as a valid JSON number or null.
std::string jsonReal(Real v) {
  if (!std::isfinite(v)) return "null";  // JSON has no infinities; a score never is one
  double d = v;
  // The bound keeps the cast to long long in range; 2e15 goes on to the general format and comes
  // out as 2e+15.
  if (d == std::floor(d) && std::fabs(d) < 1e15) {
    return fmt::format("{}", static_cast<long long>(d));  // also turns -0 into 0
  }
  return fmt::format("{:.7g}", d);
}

// The fields must be empty or start with a comma, as they directly follow the quoted event name.
void EventLog::line(std::string_view event, const std::string& fields) {
  write_(
      fmt::format("{{\"t\":{},\"event\":\"{}\"{}}}\n", msFromCycles(clock_.now()), event, fields));
  if (afterLine_) afterLine_();
}

void EventLog::gameStart(int game, int seed) {
  line("game_start", fmt::format(",\"game\":{},\"seed\":{}", game, seed));
}

void EventLog::launch(int slot) {
  line("launch", fmt::format(",\"slot\":{}", slot));
}

void EventLog::split(int parent, const std::array<int, 4>& t) {
  line("split",
       fmt::format(",\"parent\":{},\"targets\":[{},{},{},{}]", parent, t[0], t[1], t[2], t[3]));
}

void EventLog::allLaunched() {
  line("all_launched", "");
}

void EventLog::kill(int slot, Real score) {
  line("kill", fmt::format(",\"slot\":{},\"score\":{}", slot, jsonReal(score)));
}

void EventLog::groundBurst(int slot, int city) {
  line("ground_burst", fmt::format(",\"slot\":{},\"city\":{}", slot, city));
}

void EventLog::outcome(GameOutcome result, Real score) {
  line("outcome",
       fmt::format(",\"result\":\"{}\",\"score\":{}",
                   result == GameOutcome::Defeat ? "defeat" : "victory", jsonReal(score)));
}

void EventLog::ended(const std::string& reason) {
  std::string quoted;
  for (char c : reason) {
    if (c == '"' || c == '\\') quoted += '\\';
    // Control characters are dropped, not escaped. Without the cast, UTF-8 bytes from 128 up would
    // be negative where char is signed, and be lost too.
    if (static_cast<unsigned char>(c) >= 32) quoted += c;
  }
  line("end", fmt::format(",\"reason\":\"{}\"", quoted));
}

}  // namespace skyward
