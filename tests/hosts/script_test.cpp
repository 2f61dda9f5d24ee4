// Input scripts: the keys each line types, and every fault refused with its line.
#include "hosts/headless/script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace skyward {
namespace {

// Checks how script text turns into timed keys and how faults are reported. The first part parses
// strings held in memory: good ones must give an exact list of events, bad ones a ScriptError with
// the right line and message. The second part works on files, which are checked in full when
// opened and, if long, read block by block while the run goes on. There a generated script is
// typed through a real clock and key queue, once from the file and once from the whole text, and
// the two results must agree.
struct Good {
  const char* name;
  std::string text;
  std::vector<ScriptEvent> events;
};

// Must stay in the namespace of Good, because the test library finds it through the argument's
// type.
void PrintTo(const Good& g, std::ostream* os) {
  *os << g.name;
}

class ScriptParses : public testing::TestWithParam<Good> {};

TEST_P(ScriptParses, TypesTheKeys) {
  // The full lists are compared, so the order of keys sharing a time counts too.
  EXPECT_EQ(parseScript(GetParam().text).events(), GetParam().events);
}

constexpr Key kEnter{13, 28}, kEsc{27, 1}, kUp{0, 72}, kSpace{32, 57};

// One time applies to all the keys on its line, and quoted text becomes one key per character, so
// "Y n" gives three keys at 10. Quotes also allow characters that mean something else outside
// them, such as '#'. The byte order mark is a literal of its own because a hex escape swallows the
// hex digits after it, and the 5 would become part of it. The function at the end supplies test
// names, which must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptParses,
    testing::Values(
        Good{"Empty", "", {}}, Good{"CommentsAndBlanks", "# a script\n\n   \n\t# indented\n", {}},
        Good{"OneKey", "0 Enter\n", {{0, kEnter}}}, Good{"NoFinalLineEnd", "5 Esc", {{5, kEsc}}},
        Good{"CrLf", "5 Esc\r\n6 Up\r\n", {{5, kEsc}, {6, kUp}}},
        Good{"ByteOrderMarkFirst",
             "\xEF\xBB\xBF"
             "5 Esc\n",
             {{5, kEsc}}},
        Good{"SeveralOnALineInOrder", "100 Up Esc 3", {{100, kUp}, {100, kEsc}, {100, {'3', 4}}}},
        Good{"SameTimeOnTwoLines", "7 Up\n7 Up\n", {{7, kUp}, {7, kUp}}},
        Good{"CommentAfterTokens", "9 Space # fire\n", {{9, kSpace}}},
        Good{"CommentRightAfterToken", "9 Space#fire", {{9, kSpace}}},
        Good{"QuotedTextTypesEachCharacter",
             "10 \"Y n\"",
             {{10, {'Y', 21}}, {10, kSpace}, {10, {'n', 49}}}},
        Good{"HashInsideQuotes", "1 \"#\" # not typed", {{1, {'#', 4}}}},
        Good{"Escapes", R"(1 "\"\\")", {{1, {'"', 40}}, {1, {'\\', 43}}}},
        Good{"QuotedThenKey", "1 \"-5\" Enter", {{1, {'-', 12}}, {1, {'5', 6}}, {1, kEnter}}},
        Good{"LeadingZerosAndBlanks", "  007\tF10", {{7, {0, 68}}}},
        Good{"CtrlBreakAndF1", "3 Ctrl-Break F1", {{3, {3, 70}}, {3, {0, 59}}}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ScriptKeys, NamedKeysHaveTheirCodes) {
  struct Case {
    const char* token;
    Key key;
  };
  // Upper and lower case share a scan code and differ in the character: 'a' and 'A' are both 30,
  // '1' and '!' both 2.
  const Case cases[] = {
      {"Enter", {13, 28}},     {"Esc", {27, 1}}, {"Backspace", {8, 14}}, {"Tab", {9, 15}},
      {"Space", {32, 57}},     {"Up", {0, 72}},  {"Down", {0, 80}},      {"Left", {0, 75}},
      {"Right", {0, 77}},      {"F1", {0, 59}},  {"F5", {0, 63}},        {"F10", {0, 68}},
      {"Ctrl-Break", {3, 70}}, {"a", {'a', 30}}, {"A", {'A', 30}},       {"q", {'q', 16}},
      {"z", {'z', 44}},        {"M", {'M', 50}}, {"H", {'H', 35}},       {"P", {'P', 25}},
      {"K", {'K', 37}},        {"1", {'1', 2}},  {"0", {'0', 11}},       {"9", {'9', 10}},
      {"=", {'=', 13}},        {"?", {'?', 53}}, {".", {'.', 52}},       {"!", {'!', 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(keyNamed(c.token), c.key);
  }
}

TEST(ScriptKeys, EveryPrintableCharacterIsAKey) {
  // Starts at 33 because a blank separates tokens, so that key goes by the name Space.
  for (int c = 33; c <= 126; ++c) {
    if (c == '#') continue;  // starts a comment
    SCOPED_TRACE(c);
    auto key = keyNamed(std::string(1, static_cast<char>(c)));
    // Has to be an ASSERT: it leaves the test when there is no key, before the next line reads
    // through the empty optional.
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->ch, c);
  }
}

TEST(ScriptKeys, NamesAreCaseSensitive) {
  // Besides wrong case this covers names just outside F1 to F10 and a name cut short.
  for (const char* token : {"enter", "ESC", "up", "f1", "F11", "F0", "ctrl-break", "Ctrl"}) {
    SCOPED_TRACE(token);
    EXPECT_FALSE(keyNamed(token).has_value());
  }
}

struct Bad {
  const char* name;
  std::string text;
  // Counted from 1, with blank and comment lines included.
  int line;
  const char* what;  // part of the message
};

// Test names say which case it is; the whole record would print as raw bytes.
void PrintTo(const Bad& b, std::ostream* os) {
  *os << b.name;
}

class ScriptRefused : public testing::TestWithParam<Bad> {};

TEST_P(ScriptRefused, NamesTheLineAndTheFault) {
  try {
    parseScript(GetParam().text);
    // Reached only if nothing was thrown. An exception of another type is not caught here and
    // fails the test by itself.
    FAIL() << "accepted";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.line(), GetParam().line);
    EXPECT_THAT(e.what(), testing::HasSubstr(GetParam().what));
  }
}

// The twenty nines exceed even an unsigned 64-bit number, so the reader must notice overflow and
// not wrap. An escaped quote does not close the text, so "abc\" runs to the end of the line. The
// NUL case passes its length, 5, because a string built from the bare literal would end at the
// NUL. A byte order mark is accepted only at the very start; on a later line it counts as part of
// the token and is shown as escaped bytes.
INSTANTIATE_TEST_SUITE_P(
    Faults, ScriptRefused,
    testing::Values(Bad{"UnknownKeyName", "0 Enter\n\n5 Return\n", 3, "unknown key \"Return\""},
                    Bad{"LowerCaseName", "5 enter", 1, "unknown key"},
                    Bad{"TimeMissing", "# start\nEnter\n", 2, "not a whole number"},
                    Bad{"NegativeTime", "-5 Enter", 1, "not a whole number"},
                    Bad{"FractionalTime", "1.5 Enter", 1, "not a whole number"},
                    Bad{"TimeTooLarge", "99999999999999999999 Enter", 1, "too large"},
                    Bad{"TimeDecreasing", "10 Up\n20 Up\n15 Up\n", 3, "earlier"},
                    Bad{"NoKey", "10\n", 1, "no key"},
                    Bad{"NoKeyOnlyComment", "10 # nothing\n", 1, "no key"},
                    Bad{"Unterminated", "1 Up\n2 \"abc\n", 2, "not closed"},
                    Bad{"UnterminatedByEscape", "2 \"abc\\\"", 1, "not closed"},
                    Bad{"EmptyQuotes", "2 \"\"", 1, "empty"},
                    Bad{"UnknownEscape", "2 \"a\\n\"", 1, "unknown escape"},
                    Bad{"TextAfterQuote", "2 \"a\"b", 1, "followed by a blank"},
                    Bad{"KeyGluedToQuote", "2 b\"a\"", 1, "unknown key"},
                    Bad{"ControlCharacterInQuotes", "2 \"a\tb\"", 1, "cannot be typed"},
                    Bad{"HighByte", "2 \xE9", 1, "\\xE9"},
                    Bad{"NulByte", std::string("2 a\0b", 5), 1, "\\x00"},
                    Bad{"ByteOrderMarkLater",
                        "5 Esc\n\xEF\xBB\xBF"
                        "6 Up\n",
                        2, "\\xEF\\xBB\\xBF6"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ScriptFile, ReadsAFileAndRefusesAMissingOne) {
  auto path = std::filesystem::temp_directory_path() / "skyward_script_test.txt";
  {
    // The inner block closes the stream, so the text is on disk before loadScript opens the file.
    std::ofstream out(path);
    out << "0 Enter\n";
  }
  EXPECT_EQ(loadScript(path.string()).events(), (std::vector<ScriptEvent>{{0, kEnter}}));
  std::filesystem::remove(path);
  try {
    loadScript(path.string());
    FAIL() << "accepted";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.line(), 0);
  }
}

// A script file long enough to be read as the run goes, and the same text held whole.
struct LongScript {
  std::filesystem::path path;
  std::string text;
  // Named after the test, so that tests run side by side write files of their own.
  explicit LongScript(std::string body) : text(std::move(body)) {
    path = std::filesystem::temp_directory_path() /
           (std::string("skyward_") +
            testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
    // Binary mode keeps the line ends as written. Text mode may translate them on Windows, and the
    // file would then differ from the text it is compared with.
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  // Runs even when a test leaves early. A ScriptFile declared after the script is destroyed first,
  // so the file is no longer in use when it is removed.
  ~LongScript() { std::filesystem::remove(path); }
};

// Lines of every kind: several at one time, several keys on a line, quoted texts, comments, blank
// lines and CR LF ends, across many blocks of the reader.
std::string longScriptText(int lines) {
  std::string text = "\xEF\xBB\xBF# made for the test\r\n";
  for (int i = 0; i < lines; ++i) {
    // Times must not decrease, and integer division holds each for three lines: 100, 100, 100, 107
    // and so on.
    const int ms = 100 + 7 * (i / 3);  // three lines at each time
    switch (i % 5) {
      case 0:
        text += std::to_string(ms) + " Up\n";
        break;
      case 1:
        text += std::to_string(ms) + " Esc \"3\" Enter # three keys\r\n";
        break;
      case 2:
        // Brings a blank line along, so every fifth step adds two lines; the line numbers expected
        // below count on this. The quoted text types four keys, the last one a quote.
        text += "\n" + std::to_string(ms) + " \"a b\\\"\"\n";
        break;
      case 3:
        text += std::to_string(ms) + "\tx\n";
        break;
      default:
        text += std::to_string(ms) + " Space";  // the last line may have no end
        if (i + 1 < lines) text += '\n';
    }
  }
  return text;
}

// The keys a keyboard takes, with the time each was typed, the clock stepped to each key due.
std::vector<ScriptEvent> typed(const std::function<void(KeyQueue&)>& schedule) {
  Clock clock;
  KeyQueue kb(clock);
  // The queue hands over keys only when told the time, so it has to listen before the clock first
  // moves.
  clock.addListener([&](Cycles, Cycles now) { kb.deliver(now); });
  schedule(kb);
  std::vector<ScriptEvent> out;
  while (kb.nextScheduled() != kNever) {
    // Jumps straight to the next due time. Several keys may fall due there, so the queue is
    // emptied before the clock goes on.
    clock.advanceTo(kb.nextScheduled());
    while (auto key = kb.take()) out.push_back({clock.now(), *key});
  }
  return out;
}

TEST(ScriptFile, ALongFileReadAsTheRunGoesTypesWhatTheWholeTextTypes) {
  // Covers a file short enough to be held whole, one that ends part of the way through a block,
  // and one much longer.
  for (int lines : {5, static_cast<int>(ScriptFile::kBlockRuns) * 6 + 17, 30001}) {
    LongScript script(longScriptText(lines));
    ScriptFile file(script.path.string());
    EXPECT_EQ(file.held(), lines < 100) << lines;
    const auto expected =
        typed([&](KeyQueue& kb) { scheduleScript(kb, parseScript(script.text)); });
    EXPECT_EQ(typed([&](KeyQueue& kb) { scheduleScript(kb, file); }), expected) << lines;
    // A read fault would end the keys early without throwing, so it has to be asked for.
    EXPECT_EQ(file.fault(), "");
    // The window's run holds every key.
    ScriptFile whole(script.path.string(), true);
    EXPECT_TRUE(whole.held());
    EXPECT_EQ(typed([&](KeyQueue& kb) { scheduleScript(kb, whole); }), expected) << lines;
  }
}

TEST(ScriptFile, AFaultFarIntoALongFileIsFoundWhenItIsOpened) {
  // The generated text ends without a line end here, so the leading one closes its last line. 99
  // lies before even the first time, 100.
  LongScript script(longScriptText(20000) + "\n99 Up\n");
  try {
    ScriptFile file(script.path.string());
    FAIL() << "accepted";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.line(), 20000 + 20000 / 5 + 2);  // every fifth line brings a blank one
    EXPECT_THAT(e.what(), testing::HasSubstr("earlier"));
  }
}

TEST(ScriptFile, KnowsTheHeadAndTheLastLineThatIsNotBlank) {
  // substr(3) cuts off the three bytes of the byte order mark, which would be refused anywhere but
  // at the start of the file.
  LongScript script(std::string("# first\r\n# second\n") + longScriptText(10000).substr(3) +
                    "\n# the end line \t\r\n \n\n");
  ScriptFile file(script.path.string());
  // The head is the first two lines with their own line ends, although the third line is a comment
  // as well.
  EXPECT_EQ(file.head(), "# first\r\n# second\n");
  // Trailing blanks and the CR are trimmed, and the blank lines after it are skipped.
  EXPECT_EQ(file.lastLine(), "# the end line");
  EXPECT_EQ(file.lastLineNumber(), 3 + 10000 + 10000 / 5 + 1);  // the text's own first line too
}

TEST(ScriptFile, AFileThatChangesAfterItWasCheckedStopsWithAFault) {
  LongScript script(longScriptText(20000));
  ScriptFile file(script.path.string());
  // A script held whole is not read again, so a later change to its file would go unnoticed and
  // the rest would prove nothing.
  ASSERT_FALSE(file.held());
  {
    std::ofstream out(script.path, std::ios::binary | std::ios::app);
    // A correct line with a time later than the rest, so the fault can only come from the change
    // itself.
    out << "\n999999 Up\n";
  }
  Script block;
  EXPECT_FALSE(file.next(block, ScriptFile::kBlockRuns));
  // No keys from the changed file may be handed out along with the failure.
  EXPECT_TRUE(block.empty());
  EXPECT_THAT(file.fault(), testing::HasSubstr("changed after it was checked"));
  // The fault lasts: asking again does not resume the reading.
  EXPECT_FALSE(file.next(block, ScriptFile::kBlockRuns));
}

}  // namespace
}  // namespace skyward
