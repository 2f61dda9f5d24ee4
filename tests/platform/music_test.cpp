// The music command language: notes, lengths, settings, references and the bad texts that stop.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/costs.h"
#include "platform/error.h"
#include "platform/sound.h"

namespace skyward {
namespace {

// A tone as the tests read it: frequency (0 silence) and length in 32nds of a tick.
struct Heard {
  int frequency;
  Cycles thirtySeconds;
  bool operator==(const Heard&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Heard& h) {
  return os << "{" << h.frequency << " Hz, " << h.thirtySeconds << "}";
}

struct MusicTest : ::testing::Test {
  Clock clock;
  TextRefs refs;
  Speaker speaker{clock, refs};
  ToneLog log{speaker};

  // The tones queued since the last call.
  std::vector<Heard> take() {
    std::vector<Heard> out;
    const auto& s = log.tones();
    for (std::size_t i = seen_; i < s.size(); ++i) {
      out.push_back({s[i].frequency, (s[i].end - s[i].start) / kCyclesPer32nd});
      if (i > 0 && s[i].start < s[i - 1].end) ADD_FAILURE() << "tone " << i << " overlaps";
    }
    seen_ = s.size();
    return out;
  }
  // Notes of tone + silence each.
  static std::vector<Heard> notes(std::initializer_list<int> hz, Cycles tone, Cycles rest) {
    std::vector<Heard> out;
    for (int f : hz) {
      out.push_back({f, tone});
      if (rest > 0) out.push_back({0, rest});
    }
    return out;
  }

 private:
  std::size_t seen_ = 0;
};

TEST_F(MusicTest, TheGamesTunesSoundAsWritten) {
  speaker.playMusic("MBL16O0DCAB");  // the kill tune
  EXPECT_EQ(take(), notes({73, 65, 110, 123}, 63, 9));
  EXPECT_TRUE(speaker.settings().background);
  EXPECT_EQ(speaker.settings().length, 16);
  EXPECT_EQ(speaker.settings().octave, 0);
  speaker.playMusic("MBCDEFAB");  // the end screens' tune, after a kill
  EXPECT_EQ(take(), notes({65, 73, 82, 87, 110, 123}, 63, 9));
}

TEST_F(MusicTest, EndTuneFromTheStartingSettings) {
  // 291 32nds a note: 254 of tone and 36 of silence; the 32nd lost to rounding stays lost.
  speaker.playMusic("MBCDEFAB");
  EXPECT_EQ(take(), notes({1047, 1175, 1319, 1397, 1760, 1976}, 254, 36));
}

TEST_F(MusicTest, KillTuneReturnsAtOnceAndLaterSoundsFollowBackToBack) {
  speaker.playMusic("MBL16O0DCAB");
  // Seven commands, no waiting.
  EXPECT_EQ(clock.now(), costs::cost(costs::kMusicUs) + 7 * costs::cost(costs::kMusicCommandUs));
  for (int r = 6; r <= 36; ++r) {
    Cycles before = clock.now();
    speaker.sound(3 * r + 36, 1);
    EXPECT_EQ(clock.now() - before, costs::cost(costs::kSoundUs)) << r;
  }
  const auto& s = log.tones();
  ASSERT_EQ(s.size(), 8u + 31u);
  EXPECT_EQ(s[8].start, s[0].start + 4 * 72 * kCyclesPer32nd);  // right after the tune
  for (std::size_t i = 9; i < s.size(); ++i) EXPECT_EQ(s[i].start, s[i - 1].end);
  EXPECT_EQ(s.back().frequency, 144);
}

TEST_F(MusicTest, ForegroundMusicPacesTheCaller) {
  speaker.playMusic("L16O0DC");  // foreground: waits for the D and its silence
  EXPECT_EQ(take(), notes({73, 65}, 63, 9));
  const auto& s = log.tones();
  // Each part waited for the one before; the call returns while the C's silence sounds.
  for (std::size_t i = 1; i < s.size(); ++i) EXPECT_EQ(s[i].start, s[i - 1].end);
  EXPECT_EQ(clock.now(),
            s[3].start + costs::cost(costs::kMusicCommandUs) + costs::cost(costs::kMusicUs));
}

TEST_F(MusicTest, NoteFrequencies) {
  struct Case {
    const char* text;
    int hz;
  };
  const Case cases[] = {
      {"O4C", 1047},  {"O4C#", 1109}, {"O4D-", 1109}, {"O4C+", 1109}, {"O4G#", 1661},
      {"O4A-", 1661}, {"O4B-", 1865}, {"O6B", 7902},  {"O6C", 4186},  {"O0C", 65},
      {"O0B", 123},   {"O4<C", 523},  {"O3>C", 1047}, {"N1", 65},     {"N49", 1047},
      {"N84", 7902},  {"N12", 123},   {"N13", 131},   {"O5E", 2637},  {"O2F#", 370},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Clock clk;
    Speaker sp{clk, refs};
    ToneLog spLog{sp};
    sp.playMusic(std::string("MB") + c.text);
    ASSERT_FALSE(spLog.tones().empty());
    EXPECT_EQ(spLog.tones().front().frequency, c.hz);
  }
}

TEST_F(MusicTest, NoteLengthsTemposDotsAndArticulation) {
  struct Case {
    const char* text;
    std::vector<Heard> heard;
  };
  const Case cases[] = {
      {"C", {{1047, 254}, {0, 36}}},
      {"MSC", {{1047, 218}, {0, 72}}},
      {"MLC", {{1047, 291}}},
      {"MLMNC", {{1047, 254}, {0, 36}}},
      {"C.", {{1047, 381}, {0, 54}}},                         // 291 * 3 div 2 = 436
      {"C..", {{1047, 572}, {0, 81}}},                        // 436 * 3 div 2 = 654
      {"C8", {{1047, 126}, {0, 18}}},                         // 145
      {"C8C", {{1047, 126}, {0, 18}, {1047, 254}, {0, 36}}},  // a note's own length is its alone
      {"L8C", {{1047, 126}, {0, 18}}},
      {"T255L64C", {{1047, 7}, {0, 1}}},  // 8
      {"T32L1C", {{1047, 3822}, {0, 546}}},
      {"T32L1C....................", {{1047, 57343}, {0, 8191}}},  // held at 65535
      {"P4", {{0, 291}}},
      {"P8.", {{0, 217}}},
      {"N0", {{0, 291}}},
      {"MSN0", {{0, 291}}},
      {"N49.", {{1047, 381}, {0, 54}}},
      {"c d", {{1047, 254}, {0, 36}, {1175, 254}, {0, 36}}},
      {" ;o0 ; l16 e;", {{82, 63}, {0, 9}}},
      {"o0l16c 8 .", {{65, 189}, {0, 27}}},  // blanks inside a command: C8. is 217
      {"T150", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Clock clk;
    Speaker sp{clk, refs};
    ToneLog spLog{sp};
    sp.playMusic(std::string("MB") + c.text);
    std::vector<Heard> heard;
    for (const auto& t : spLog.tones()) {
      heard.push_back({t.frequency, (t.end - t.start) / kCyclesPer32nd});
    }
    EXPECT_EQ(heard, c.heard);
  }
}

TEST_F(MusicTest, SettingsLastFromOneCallToTheNextAndGovernSound) {
  speaker.playMusic("t200 l8 o2 ms");
  const auto& s = speaker.settings();
  EXPECT_EQ(s.tempo, 200);
  EXPECT_EQ(s.length, 8);
  EXPECT_EQ(s.octave, 2);
  EXPECT_EQ(s.articulation, MusicSettings::Articulation::Staccato);
  EXPECT_FALSE(s.background);
  speaker.playMusic("mb");
  Cycles before = clock.now();
  speaker.sound(100, 10);
  speaker.sound(100, 10);
  EXPECT_EQ(clock.now() - before, 2 * costs::cost(costs::kSoundUs));  // background: no wait
}

TEST_F(MusicTest, BadTextsStop) {
  const char* illegal = kIllegalFunctionCall;
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"H", illegal},
      {"Z", illegal},
      {"1", illegal},
      {"#", illegal},
      {".", illegal},
      {"B#", illegal},
      {"b+", illegal},
      {"C-", illegal},
      {"E#", illegal},
      {"F-", illegal},
      {"C0", illegal},
      {"C65", illegal},
      {"C99999999999", illegal},
      {"O", illegal},
      {"O7", illegal},
      {"L0", illegal},
      {"L65", illegal},
      {"T31", illegal},
      {"T256", illegal},
      {"M", illegal},
      {"MX", illegal},
      {"N85", illegal},
      {"N", illegal},
      {"P0", illegal},
      {"P65", illegal},
      {"P", illegal},
      {"O0<", illegal},
      {"O6>", illegal},
      {"X", illegal},
      {"XA", illegal},  // fewer than three characters: checked before the mark, as in drawing
      {"XABC", kTypeMismatch},
      {"X\x03", illegal},
      {"X\x03\x01", illegal},
      {std::string("X\x03\x09\x00", 4), illegal},
      {std::string("C\0D", 3), illegal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    Clock clk;
    Speaker sp{clk, refs};
    ToneLog spLog{sp};
    try {
      sp.playMusic(c.text);
      ADD_FAILURE() << "no stop";
    } catch (const StopError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(MusicTest, CommandsBeforeABadOneHaveSounded) {
  EXPECT_THROW(speaker.playMusic("MBO2CDQ"), StopError);
  EXPECT_EQ(take().size(), 4u);
  EXPECT_EQ(speaker.settings().octave, 2);
}

TEST_F(MusicTest, ReferencesRunTheNamedText) {
  Text inner = "O0L16D";
  Text outer;
  outer = "CX" + refs.refer(inner) + "E";
  speaker.playMusic("MBX" + refs.refer(outer) + "C");
  // C at O4, then D at O0 L16, then E and C with the settings the inner text left.
  EXPECT_EQ(take(),
            (std::vector<Heard>{
                {1047, 254}, {0, 36}, {73, 63}, {0, 9}, {82, 63}, {0, 9}, {65, 63}, {0, 9}}));
}

TEST_F(MusicTest, ReferencesNestedTooDeepRunOutOfMemory) {
  Text loop;
  loop = "X" + refs.refer(loop);  // a text that runs itself
  try {
    speaker.playMusic(loop);
    ADD_FAILURE() << "no stop";
  } catch (const StopError& e) {
    EXPECT_STREQ(e.what(), kOutOfMemory);
  }
}

}  // namespace
}  // namespace skyward
