// The event log: what happens in each game, one JSON object a line, stamped with virtual time.
//
//   {"t":1234,"event":"game_start","game":1,"seed":-2311}
//   {"t":1300,"event":"launch","slot":3}
//   {"t":5000,"event":"split","parent":4,"targets":[1,1,2,5]}
//   {"t":9000,"event":"all_launched"}
//   {"t":9100,"event":"kill","slot":12,"score":120}
//   {"t":9800,"event":"ground_burst","slot":2,"city":1}
//   {"t":12000,"event":"outcome","result":"defeat","score":240}
//   {"t":15000,"event":"end","reason":"SIGTERM"}     (a window session ended by a signal)
//
// "t" is whole milliseconds of virtual time. Scores are reals: whole values are written as
// integers, others with up to 7 significant digits. Every line is flushed as it is written.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "game/events.h"
#include "platform/clock.h"

namespace skyward {

// A real as the log writes it: 120, 37.5, 0.3333333.
std::string jsonReal(Real v);

class EventLog : public GameEvents {
 public:
  // afterLine, when given, is called after each line is written; it may throw to end the run
  // when the line could not be written.
  EventLog(std::ostream& out, const Clock& clock, std::function<void()> afterLine = {})
      : write_([&out](std::string_view text) {
          out.write(text.data(), static_cast<std::streamsize>(text.size()));
          out.flush();
        }),
        clock_(clock),
        afterLine_(std::move(afterLine)) {}
  // Into a text kept in memory (the page's, which has no streams).
  EventLog(std::string& out, const Clock& clock)
      : write_([&out](std::string_view text) { out += text; }), clock_(clock) {}

  void gameStart(int game, int seed) override;
  void launch(int slot) override;
  void split(int parent, const std::array<int, 4>& targets) override;
  void allLaunched() override;
  void kill(int slot, Real score) override;
  void groundBurst(int slot, int city) override;
  void outcome(GameOutcome result, Real score) override;
  // The last line of a log cut short: why it ends there.
  void ended(const std::string& reason);

 private:
  void line(std::string_view event, const std::string& fields);

  std::function<void(std::string_view)> write_;
  const Clock& clock_;
  std::function<void()> afterLine_;
};

}  // namespace skyward
