// The command line of skyward, read with CLI11.
#include "runner/options.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "io/shown_text.h"

namespace skyward {
namespace {

// A whole number from lo to hi; the message names what is wrong with the value.
CLI::Validator wholeNumber(std::int64_t lo, std::int64_t hi) {
  // CLI11 reads an empty returned string as acceptance and any other as the error message. The
  // "lo..hi" text given last is the description that --help shows beside the option.
  return CLI::Validator(
      [lo, hi](std::string& text) -> std::string {
        std::int64_t v = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        // Tested before the general failure, since from_chars also sets ec here:
        // 99999999999999999999 is a whole number, but too big for 64 bits, and should be called
        // out of range.
        if (ec == std::errc::result_out_of_range) {
          return fmt::format("{} is out of range ({} to {})", shownText(text), lo, hi);
        }
        // from_chars stops at the first character it cannot use, so success alone is not enough:
        // "12ms" yields 12 with end at the m. Empty text, a leading space and a leading plus sign
        // fail through ec.
        if (ec != std::errc() || end != text.data() + text.size()) {
          return fmt::format("\"{}\" is not a whole number", shownText(text));
        }
        // Both ends are allowed: with 1 to 16, 1 and 16 pass while 0 and 17 are refused.
        if (v < lo || v > hi) {
          return fmt::format("{} is out of range ({} to {})", shownText(text), lo, hi);
        }
        return {};
      },
      fmt::format("{}..{}", lo, hi));
}

// A real from lo to hi, by the rules a recording's header is read by too.
CLI::Validator realNumber(double lo, double hi) {
  return CLI::Validator(
      [lo, hi](std::string& text) -> std::string {
        // Only the message from readReal matters here; v is dropped, and CLI11 converts the text
        // into the bound field itself.
        double v = 0;
        return readReal(text, lo, hi, v);
      },
      fmt::format("{}..{}", lo, hi));
}

// One of a few words; the message names them.
CLI::Validator oneOf(std::vector<std::string> words) {
  std::string listed;
  for (std::size_t i = 0; i < words.size(); ++i) {
    listed += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  }
  return CLI::Validator(
      [words, listed](std::string& text) -> std::string {
        for (const auto& w : words) {
          if (text == w) return {};
        }
        return fmt::format("\"{}\" is not {}", shownText(text), listed);
      },
      listed);
}

// The option a parser's message is about: its first word, before a colon.
std::string optionOf(const std::string& message) {
  const auto colon = message.find(':');
  return colon == std::string::npos ? std::string() : message.substr(0, colon);
}

// Why the command line was refused, in one line of the program's own words.
std::string refusal(const CLI::ParseError& e) {
  const std::string what = e.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    const std::string option = optionOf(what);
    if (what.find("At Most") != std::string::npos) {
      return fmt::format("{}: given more than once; give it once", shownText(option));
    }
    return fmt::format("{}: needs a value", shownText(option));
  }
  if (dynamic_cast<const CLI::RequiresError*>(&e) != nullptr) {
    // "--snapshot-every requires --snapshot-dir"
    const auto at = what.find(" requires ");
    if (at != std::string::npos) {
      return fmt::format("{} needs {} as well", shownText(what.substr(0, at)),
                         shownText(what.substr(at + 10)));
    }
  }
  // Our own validators' messages ("--scale: \"x\" is not a whole number") and anything else.
  return shownText(what);
}

// A file name: not empty.
CLI::Validator fileName() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // In Options an empty name stands for an option not given, so --input "" would otherwise
        // pass for no script at all.
        return text.empty() ? std::string("a file name cannot be empty") : std::string();
      },
      "FILE");
}

// The window's own keys and the game's, for --help.
constexpr const char* kKeysHelp =
    "Keys:\n"
    "  handicap prompt   a number, then Enter (Backspace and Esc edit the line)\n"
    "  warhead prompt    a digit 1 to 9\n"
    "  controls screen   any key\n"
    "  battle            arrows (or capital H P M K) move the sights, Esc fires\n"
    "  end screen        Y plays again, N ends\n"
    "  Ctrl-Break        Ctrl+C or Ctrl+Pause: stops the program while the handicap line\n"
    "                    is read (typed ahead at the splash too); elsewhere it is typed as\n"
    "                    character 3, which only the controls screen takes (as any key)\n"
    "Window: Alt+Enter or F11 full screen, F12 screenshot into the pictures folder, Pause\n"
    "pauses; a game controller steers with its d-pad or left stick, fires with its south\n"
    "button and types Enter with Start. Page Up and Page Down set the volume, Ctrl+M mutes.\n"
    "The window remembers its size, full screen, volume and mute, and the aspect and pause\n"
    "on blur, in $XDG_CONFIG_HOME/skyward/settings.ini (~/.config/skyward/settings.ini); an\n"
    "option given overrides them for its run only.";

// Every name the command line may give, alone or as NAME=VALUE (--help aside, which lists all).
constexpr std::string_view kOptionNames[] = {
    "--version",        "--headless",      "--input",      "--clock",  "--run-for", "--screenshot",
    "--snapshot-every", "--snapshot-dir",  "--audio",      "--events", "--font",    "--speed",
    "--scale",          "--fullscreen",    "--mute",       "--record", "--force",   "--aspect",
    "--volume",         "--pause-on-blur", "--no-settings"};

// Which options are declared to the parser: the ones the command line names, or all of them.
// Declaring an option (its names, its check, its help) costs more than reading it, and a run
// names a few of the 21; an option not named reads as not given either way, since the parser
// matches whole names only. A word that begins with "-" and is none of the names (--help and -h,
// which list every option, a value such as -5, a misspelling) has every option declared, so
// that the parser meets such a word as it always did.
class Declared {
 public:
  Declared(int argc, const char* const* argv, bool all) : all_(all) {
    for (int i = 1; i < argc && !all_; ++i) {
      const std::string_view word = argv[i];
      if (!word.starts_with("-")) continue;  // a value, or a stray word
      const std::string_view name = word.substr(0, word.find('='));
      const auto* known = std::find(std::begin(kOptionNames), std::end(kOptionNames), name);
      if (known == std::end(kOptionNames)) {
        all_ = true;
      } else {
        named_[known - std::begin(kOptionNames)] = true;
      }
    }
  }
  bool operator()(std::string_view name) const {
    if (all_) return true;
    const auto* known = std::find(std::begin(kOptionNames), std::end(kOptionNames), name);
    return known != std::end(kOptionNames) && named_[known - std::begin(kOptionNames)];
  }

 private:
  bool all_;
  std::array<bool, std::size(kOptionNames)> named_{};
};

// The options whose count matters after the parse; null when not declared (not given).
struct Counted {
  CLI::Option *runFor = nullptr, *clock = nullptr, *speed = nullptr, *scale = nullptr;
  std::vector<std::pair<const char*, CLI::Option*>> windowOnly;  // in the order they are named
};

bool given(const CLI::Option* option) {
  return option != nullptr && option->count() > 0;
}

// Every option the command line may need with its check, bound to its field of o (--clock to
// its text, read later), in the one order the parser checks them in.
Counted declareOptions(CLI::App& app, Options& o, std::string& clock, const Declared& wanted) {
  Counted c;
  CLI::Option* fullscreen = nullptr;
  CLI::Option* mute = nullptr;
  CLI::Option* aspect = nullptr;
  CLI::Option* volume = nullptr;
  CLI::Option* pauseOnBlur = nullptr;
  CLI::Option* noSettings = nullptr;
  if (wanted("--version")) {
    app.set_version_flag("--version", std::string("skyward ") + SKYWARD_VERSION,
                         "Print the version and exit");
  }
  if (wanted("--headless")) {
    app.add_flag("--headless", o.headless, "Run without a window, on virtual time only");
  }
  if (wanted("--input")) {
    app.add_option("--input", o.input, "Input script: the keys to type, one timed line each")
        ->check(fileName());
  }
  if (wanted("--clock")) {
    c.clock = app.add_option("--clock", clock,
                             "Time of day at the start, HH:MM:SS.hh (default 00:00:00.00)");
  }
  if (wanted("--run-for")) {
    c.runFor = app.add_option("--run-for", o.runForMs,
                              "Virtual milliseconds until the run ends (default 3600000)")
                   ->check(wholeNumber(1, kMaxRunMs));
  }
  if (wanted("--screenshot")) {
    app.add_option("--screenshot", o.screenshot, "PNG file of the screen at the end of the run")
        ->check(fileName());
  }
  // Each needs the other, so both are declared when either is named.
  if (wanted("--snapshot-every") || wanted("--snapshot-dir")) {
    auto* every = app.add_option("--snapshot-every", o.snapshotEveryMs,
                                 "Take a PNG of the screen every MS milliseconds of virtual time")
                      ->check(wholeNumber(1, kMaxRunMs));
    auto* dir = app.add_option("--snapshot-dir", o.snapshotDir,
                               "Directory for the snapshots, tNNNNNNNN.png (made if missing)")
                    ->check(fileName());
    every->needs(dir);
    dir->needs(every);
  }
  if (wanted("--audio")) {
    app.add_option("--audio", o.audio, "WAV file of everything the speaker sounded")
        ->check(fileName());
  }
  if (wanted("--events")) {
    app.add_option("--events", o.events, "Event log, one JSON object a line")->check(fileName());
  }
  if (wanted("--font")) {
    app.add_option("--font", o.font,
                   "8x8 PSF font file (default: alt-8x8, installed with the program, else "
                   "console-data's " SKYWARD_DEFAULT_FONT ")")
        ->check(fileName());
  }
  if (wanted("--speed")) {
    c.speed = app.add_option("--speed", o.speed,
                             "Machine speed: 2 is a machine twice as fast (default 1)")
                  ->check(realNumber(kMinSpeed, kMaxSpeed));
  }
  if (wanted("--scale")) {
    c.scale = app.add_option("--scale", o.scale,
                             "Window: N window pixels across each screen pixel (default 3, or "
                             "what fits)")
                  ->check(wholeNumber(1, kMaxScale));
  }
  if (wanted("--fullscreen")) {
    fullscreen = app.add_flag("--fullscreen", o.fullscreen, "Window: fill the whole screen");
  }
  if (wanted("--mute")) mute = app.add_flag("--mute", o.mute, "Window: no sound");
  if (wanted("--record")) {
    app.add_option("--record", o.record, "Window: write the keys typed as an input script")
        ->check(fileName());
  }
  if (wanted("--force")) {
    app.add_flag("--force", o.force,
                 "Replay a recording made with another revision of the costs (with a warning)");
  }
  if (wanted("--aspect")) {
    aspect = app.add_option("--aspect", o.aspect,
                            "Window: picture shape, 4:3 (default) or square pixels")
                 ->check(oneOf({"4:3", "square"}));
  }
  if (wanted("--volume")) {
    volume = app.add_option("--volume", o.volume, "Window: sound volume, 0 to 100 (default 100)")
                 ->check(wholeNumber(0, 100));
  }
  if (wanted("--pause-on-blur")) {
    pauseOnBlur = app.add_flag("--pause-on-blur", o.pauseOnBlur,
                               "Window: pause while the window does not have the focus");
  }
  if (wanted("--no-settings")) {
    noSettings = app.add_flag("--no-settings", o.noSettings,
                              "Window: neither read nor write the remembered settings (below)");
  }
  c.windowOnly = {
      {"--scale", c.scale},         {"--fullscreen", fullscreen}, {"--mute", mute},
      {"--aspect", aspect},         {"--volume", volume},         {"--pause-on-blur", pauseOnBlur},
      {"--no-settings", noSettings}};
  return c;
}

}  // namespace

ParsedOptions parseOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                           OptionsDeclared declared) {
  Options o;
  std::string clock;

  CLI::App app{"Skyward: defend six cities against a salvo of enemy missiles.", "skyward"};
  const Counted counted =
      declareOptions(app, o, clock, Declared(argc, argv, declared == OptionsDeclared::All));
  app.footer(kKeysHelp);

  // Words that are no option are answered below, in the program's own words.
  app.allow_extras();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return {std::nullopt, app.exit(e, out, err)};
  } catch (const CLI::CallForAllHelp& e) {
    return {std::nullopt, app.exit(e, out, err)};
  } catch (const CLI::CallForVersion& e) {
    return {std::nullopt, app.exit(e, out, err)};
  } catch (const CLI::ParseError& e) {
    // One line; what was typed is shown with its control characters escaped.
    err << "skyward: " << refusal(e) << " (skyward --help lists the options)\n";
    return {std::nullopt, 2};
  }
  if (const auto extras = app.remaining(); !extras.empty()) {
    const std::string& word = extras.front();
    err << "skyward: "
        << (word.starts_with("-")
                ? fmt::format("{}: no such option", shownText(word))
                : fmt::format("\"{}\": skyward takes options only, not other words",
                              shownText(word)))
        << " (skyward --help lists the options)\n";
    return {std::nullopt, 2};
  }

  if (!clock.empty() || given(counted.clock)) {
    auto t = parseTimeOfDay(clock);
    if (!t) {
      err << "skyward: --clock: \"" << shownText(clock)
          << "\" is not a time of day HH:MM:SS.hh (hours 0..23, minutes and seconds 0..59, "
             "hundredths 0..99)\n";
      return {std::nullopt, 2};
    }
    o.clock = *t;
  }
  for (const auto& [name, option] : counted.windowOnly) {
    if (given(option)) o.windowOnly.push_back(name);
  }
  o.runForGiven = given(counted.runFor);
  o.scaleGiven = given(counted.scale);
  o.clockGiven = given(counted.clock);
  o.speedGiven = given(counted.speed);
  return {std::move(o), 0};
}

void applyRecordedRun(Options& o, const RecordingHeader& recorded) {
  if (!o.clockGiven) o.clock = recorded.clock;
  // A header may lack a speed, and then o.speed stays as it was. With --speed 2 and no --clock, a
  // replay takes the recorded clock but runs at speed 2.
  if (recorded.speed && !o.speedGiven) o.speed = *recorded.speed;
}

ReplayCheck checkRecording(const Options& o, const RecordingHeader& recorded) {
  const std::string what = otherCostsMessage(recorded);
  if (what.empty()) return {};
  if (o.force) return {{}, what + " (played all the same, as --force asks)"};
  return {what + "; --force plays it all the same", {}};
}

}  // namespace skyward
