// Tone rendering and WAV files: square waves of the right pitch, quiet edges, stops and silence,
// and a file written as the run goes that holds little.
#include "platform/audio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "io/wav.h"
#include "platform/costs.h"
#include "tests/files.h"

namespace skyward {
namespace {

constexpr int kRate = 8000;  // small, so the fixtures stay small
// A fade from or into silence spreads half a millisecond either side of the tone's boundary.
constexpr std::int64_t kHalfRamp = kRate / 1000 / 2;

Cycles cyclesFromSeconds(double s) {
  return static_cast<Cycles>(s * kTimerHz);
}

// The frequency of a square wave from the first and last of its sign changes.
double measureHz(const std::vector<std::int16_t>& pcm, std::int64_t from, std::int64_t to,
                 int rate) {
  std::int64_t first = -1, last = -1, changes = 0;
  int sign = 0;
  for (std::int64_t i = from; i < to; ++i) {
    int s = pcm[static_cast<std::size_t>(i)] > 0   ? 1
            : pcm[static_cast<std::size_t>(i)] < 0 ? -1
                                                   : 0;
    if (s == 0) continue;
    if (sign != 0 && s != sign) {
      if (first < 0) first = i;
      last = i;
      ++changes;
    }
    sign = s;
  }
  if (changes < 2) return 0;
  return static_cast<double>(changes - 1) / 2.0 * rate / static_cast<double>(last - first);
}

std::vector<std::int16_t> renderAll(ToneRenderer& r, std::int64_t samples) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(samples));
  r.render(0, out);
  return out;
}

TEST(ToneRenderer, SquareWavesOfTheTonesPitchesWithSilenceBetween) {
  const int hz[] = {65, 440, 1976};
  ToneRenderer r(kRate);
  for (int i = 0; i < 3; ++i) {
    Cycles start = cyclesFromSeconds(0.5 * i);
    r.add({start, start + cyclesFromSeconds(0.4), hz[i]});
  }
  auto pcm = renderAll(r, kRate * 3 / 2);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(hz[i]);
    std::int64_t from = kRate * i / 2, to = from + kRate * 4 / 10;
    EXPECT_NEAR(measureHz(pcm, from, to, kRate), hz[i], hz[i] * 0.01);
    auto peak = std::max_element(pcm.begin() + from, pcm.begin() + to);
    EXPECT_EQ(*peak, ToneRenderer::kAmplitude);
    // Quiet edges: silent half a ramp outside the tone, half level on its first and last sample,
    // rising and falling gradually in between.
    if (from >= kHalfRamp) {
      EXPECT_EQ(pcm[static_cast<std::size_t>(from - kHalfRamp)], 0);
    }
    EXPECT_EQ(std::abs(pcm[static_cast<std::size_t>(from)]), ToneRenderer::kAmplitude / 2);
    EXPECT_EQ(std::abs(pcm[static_cast<std::size_t>(to - 1)]), ToneRenderer::kAmplitude / 2);
    EXPECT_LT(std::abs(pcm[static_cast<std::size_t>(to)]), ToneRenderer::kAmplitude / 2);
    for (std::int64_t g = to + kHalfRamp; g < to + kRate / 10 - kHalfRamp; ++g) {
      ASSERT_EQ(pcm[static_cast<std::size_t>(g)], 0) << "gap sample " << g;
    }
  }
}

TEST(ToneRenderer, SilenceTonesAndNothingRenderZeros) {
  ToneRenderer r(kRate);
  r.add({0, cyclesFromSeconds(0.1), 0});
  auto pcm = renderAll(r, kRate / 5);
  EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](std::int16_t s) { return s == 0; }));
}

TEST(ToneRenderer, WindowsInTurnMatchOneWholeRender) {
  const Tone tones[] = {{1000, 30000, 300}, {30000, 95000, 1200}, {120000, 121000, 5000}};
  ToneRenderer whole(kRate), pieces(kRate);
  for (const auto& t : tones) whole.add(t), pieces.add(t);
  auto expected = renderAll(whole, 1000);
  std::vector<std::int16_t> got;
  for (std::int64_t at = 0; at < 1000; at += 37) {
    std::vector<std::int16_t> window(37);
    pieces.render(at, window);
    pieces.forgetBefore(at);
    got.insert(got.end(), window.begin(), window.end());
  }
  got.resize(1000);
  EXPECT_EQ(got, expected);
}

TEST(ToneRenderer, StopShortensTheToneAndDropsTheOnesAfterIt) {
  ToneRenderer r(kRate);
  const Cycles tick = kCyclesPerTick;
  r.add({0, 4 * tick, 500});
  r.add({4 * tick, 8 * tick, 700});
  r.add({0, tick, 500});  // a stop one tick in
  auto pcm = renderAll(r, sampleAt(8 * tick, kRate));
  std::int64_t stop = sampleAt(tick, kRate);
  EXPECT_NEAR(measureHz(pcm, 0, stop, kRate), 500, 5);
  for (std::int64_t i = stop + kHalfRamp; i < std::ssize(pcm); ++i) {
    ASSERT_EQ(pcm[static_cast<std::size_t>(i)], 0) << i;
  }
  // A stop at a tone's first cycle removes it; the next tone may start there.
  r.add({tick, 2 * tick, 900});
  r.add({tick, tick, 900});
  r.add({tick, 3 * tick, 300});
  pcm = renderAll(r, sampleAt(3 * tick, kRate));
  EXPECT_NEAR(measureHz(pcm, stop, std::ssize(pcm), kRate), 300, 3);
}

TEST(ToneRenderer, ForgottenTonesNoLongerSound) {
  ToneRenderer r(kRate);
  r.add({0, 10000, 440});
  r.add({10000, 20000, 880});
  r.forgetBefore(sampleAt(20000, kRate) + kHalfRamp + 1);
  auto pcm = renderAll(r, 200);
  EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](std::int16_t s) { return s == 0; }));
}

struct WavFile {
  SF_INFO info{};
  std::vector<std::int16_t> pcm;
};

WavFile readWav(const std::string& path) {
  WavFile w;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &w.info);
  if (f == nullptr) {
    ADD_FAILURE() << "cannot read " << path;
    return w;
  }
  w.pcm.resize(static_cast<std::size_t>(w.info.frames));
  sf_readf_short(f, w.pcm.data(), w.info.frames);
  sf_close(f);
  return w;
}

TEST(WriteWav, TheWholeTimeLineAsMono16BitPcm) {
  auto dir = std::filesystem::temp_directory_path() / ("skyward_wav_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = (dir / "tones.wav").string();
  // Tone, silence, tone, then nothing until the end: like a tune with its rests.
  const Cycles t = cyclesFromSeconds(0.25);
  const std::vector<Tone> schedule = {{t, 2 * t, 110}, {2 * t, 3 * t, 0}, {3 * t, 4 * t, 1047}};
  writeWav(path, schedule, 5 * t, kRate);

  WavFile w = readWav(path);
  EXPECT_EQ(w.info.samplerate, kRate);
  EXPECT_EQ(w.info.channels, 1);
  EXPECT_EQ(w.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_NEAR(static_cast<double>(w.info.frames), kRate * 1.25, 1);
  auto quiet = [&](std::int64_t from, std::int64_t to) {
    return std::all_of(w.pcm.begin() + from, w.pcm.begin() + to,
                       [](std::int16_t s) { return s == 0; });
  };
  std::int64_t q = kRate / 4;
  EXPECT_TRUE(quiet(0, q - kHalfRamp));
  EXPECT_NEAR(measureHz(w.pcm, q, 2 * q, kRate), 110, 1.1);
  EXPECT_TRUE(quiet(2 * q + kHalfRamp, 3 * q - kHalfRamp));
  EXPECT_NEAR(measureHz(w.pcm, 3 * q, 4 * q, kRate), 1047, 10);
  EXPECT_TRUE(quiet(4 * q + kHalfRamp, std::ssize(w.pcm)));
  std::filesystem::remove_all(dir);
}

TEST(WriteWav, EveryToneIsAtLeastHalfLevelOnExactlyItsSamples) {
  // The game's shortest and most common lengths, back to back and after silences, at the file's
  // own rate. A tone that follows another switches at once; one that starts from silence or ends
  // in it fades over a millisecond centred on its boundary, at half level on its first and last
  // sample. So a tone's length in 32nds reads off the file: the samples at half level or more.
  auto dir =
      std::filesystem::temp_directory_path() / ("skyward_edges_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = (dir / "edges.wav").string();
  struct Part {
    int frequency;
    Cycles thirtySeconds;
  };
  const Part parts[] = {{0, 5}, {54, 32}, {57, 32}, {73, 63}, {0, 9}, {65, 1}, {0, 2}, {50, 64}};
  std::vector<Tone> schedule;
  Cycles at = 777;  // not on a sample
  for (const auto& p : parts) {
    schedule.push_back({at, at + p.thirtySeconds * kCyclesPer32nd, p.frequency});
    at = schedule.back().end;
  }
  writeWav(path, schedule, at + 8 * kCyclesPer32nd);
  WavFile w = readWav(path);
  ASSERT_EQ(w.info.samplerate, kSampleRate);
  auto firstAtOrAfter = [](Cycles t) { return (t * kSampleRate + kTimerHz - 1) / kTimerHz; };
  const int half = ToneRenderer::kAmplitude / 2;
  const std::int64_t halfRamp = kSampleRate / 1000 / 2;
  for (std::size_t n = 0; n < schedule.size(); ++n) {
    const Tone& t = schedule[n];
    SCOPED_TRACE(::testing::Message() << t.frequency << " Hz from " << t.start);
    std::int64_t from = firstAtOrAfter(t.start), to = firstAtOrAfter(t.end);
    ASSERT_LE(to, std::ssize(w.pcm));
    bool joinedBefore = n > 0 && schedule[n - 1].frequency > 0 && t.frequency > 0;
    bool joinedAfter = n + 1 < schedule.size() && schedule[n + 1].frequency > 0 && t.frequency > 0;
    for (std::int64_t i = from; i < to; ++i) {
      int level = std::abs(w.pcm[static_cast<std::size_t>(i)]);
      if (t.frequency == 0) {
        ASSERT_LT(level, half) << "sample " << i;
        continue;
      }
      ASSERT_GE(level, half) << "sample " << i;
      bool inside = (joinedBefore || i >= from + halfRamp) && (joinedAfter || i < to - halfRamp);
      if (inside) {
        ASSERT_EQ(level, ToneRenderer::kAmplitude) << "sample " << i;
      }
    }
  }
  // Long after the last tone: silence.
  EXPECT_EQ(w.pcm.back(), 0);
  std::filesystem::remove_all(dir);
}

TEST(WriteWav, AFileThatCannotBeWrittenIsNamedInTheError) {
  const std::string path = "/nonexistent-dir/for/sure/out.wav";
  try {
    writeWav(path, {{0, 1000, 440}}, 1000, kRate);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

// A long, busy speaker: tones in both modes with stops among them, the clock running on.
struct BusyRun {
  Clock clock;
  TextRefs refs;
  Speaker speaker{clock, refs};
  ToneLog log{speaker};

  // Plays n tones, calling `step` after each.
  template <typename Step>
  void play(int n, Step step) {
    std::uint32_t x = 12345;
    auto next = [&x](std::uint32_t m) { return (x = x * 1103515245u + 12345u) / 65536u % m; };
    for (int i = 0; i < n; ++i) {
      if (i % 400 == 0) speaker.playMusic(i % 800 == 0 ? "MB" : "MF");
      if (next(60) == 0) {
        speaker.sound(37, 0);  // a stop, also of a tone half sounded
      } else {
        speaker.sound(54 + static_cast<int>(next(1000)), static_cast<Real>(next(3) + 1) / 2);
      }
      clock.charge(costs::cost(static_cast<double>(next(40000))));
      step();
    }
  }
};

TEST(WavWriter, WrittenAsTheRunGoesItHoldsLittleAndMatchesTheWholeWrite) {
  auto dir =
      std::filesystem::temp_directory_path() / ("skyward_wavw_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto streamed = (dir / "streamed.wav").string(), whole = (dir / "whole.wav").string();
  constexpr int kTones = 20000;
  BusyRun run;
  // The length the run will have is only known at its end: any longest end that fits a WAV file
  // gives the same plain header.
  WavWriter wav(streamed, cyclesFromMs(3'600'000), kRate);
  wav.attach(run.speaker, run.clock);
  std::size_t most = 0;
  run.play(kTones, [&] { most = std::max(most, wav.tonesHeld()); });
  run.speaker.stop();
  const Cycles end = run.clock.now();
  wav.finish(end);
  ASSERT_GT(run.log.tones().size(), kTones / 2);
  // A chunk's worth of tones and the queue's, not the run's.
  EXPECT_LT(most, 1000u);
  EXPECT_LT(run.speaker.queued().size(), 1u + Speaker::kQueueSize);

  writeWav(whole, run.log.tones(), end, kRate);
  const std::string a = testfiles::slurp(streamed), b = testfiles::slurp(whole);
  EXPECT_GT(a.size(), 44u + 2u * 60u * kRate);  // minutes of sound
  EXPECT_TRUE(a == b) << "the streamed file differs from the whole write";
  std::filesystem::remove_all(dir);
}

TEST(WavWriter, ARunThatMayOutgrowTheFormatIsWrittenAsRf64AndShrinksBackWhenSmall) {
  auto dir =
      std::filesystem::temp_directory_path() / ("skyward_rf64_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const Cycles t = cyclesFromSeconds(0.25), end = 5 * t;
  const std::vector<Tone> tones = {{t, 2 * t, 110}, {3 * t, 4 * t, 1047}};
  // No end set (a window run), or an end past the 4 GB of a WAV file's sizes (13 hours at
  // 48 kHz), against an end that fits.
  const Cycles thirteenHours = cyclesFromMs(13LL * 3600 * 1000);
  ASSERT_GT(firstSampleAt(thirteenHours), kMaxWavSamples);
  std::vector<std::vector<std::int16_t>> pcm;
  for (Cycles longest : {end, kNever, thirteenHours}) {
    SCOPED_TRACE(longest);
    const auto path = (dir / ("t" + std::to_string(pcm.size()) + ".wav")).string();
    WavWriter wav(path, longest, kRate);
    for (const Tone& tone : tones) wav.add(tone);
    wav.finish(end);
    WavFile w = readWav(path);
    EXPECT_EQ(w.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(w.info.frames, firstSampleAt(end, kRate));
    const std::string bytes = testfiles::slurp(path);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    pcm.push_back(w.pcm);
  }
  EXPECT_EQ(pcm[1], pcm[0]);
  EXPECT_EQ(pcm[2], pcm[0]);
  std::filesystem::remove_all(dir);
}

// The file holds the bytes the sound library writes for the same samples, as a plain WAV and as
// RF64 shrunk back, empty, short, and with seconds of silence between two tones (pages left
// unwritten).
TEST(WavWriter, TheBytesAreTheSoundLibrarysOwn) {
  auto dir =
      std::filesystem::temp_directory_path() / ("skyward_wavb_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const Cycles t = cyclesFromSeconds(0.25);
  struct Case {
    Cycles end;
    std::vector<Tone> tones;
  };
  const std::vector<Case> cases = {
      {0, {}},
      {cyclesFromSeconds(0.0001), {{0, t, 440}}},
      {5 * t, {{t, 2 * t, 110}, {3 * t, 4 * t, 1047}}},
      {cyclesFromSeconds(30),
       {{t, 2 * t, 220}, {cyclesFromSeconds(29), cyclesFromSeconds(30), 880}}},
  };
  for (const Case& c : cases) {
    for (bool large : {false, true}) {
      SCOPED_TRACE(testing::Message() << "end " << c.end << (large ? " RF64" : " WAV"));
      const auto path = (dir / "ours.wav").string(), theirs = (dir / "theirs.wav").string();
      WavWriter wav(path, large ? kNever : c.end, kRate);
      for (const Tone& tone : c.tones) wav.add(tone);
      wav.finish(c.end);
      const WavFile w = readWav(path);
      SF_INFO info{};
      info.samplerate = kRate;
      info.channels = 1;
      info.format = (large ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
      SNDFILE* f = sf_open(theirs.c_str(), SFM_WRITE, &info);
      ASSERT_NE(f, nullptr);
      if (large) sf_command(f, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
      sf_write_short(f, w.pcm.data(), static_cast<sf_count_t>(w.pcm.size()));
      sf_close(f);
      EXPECT_EQ(w.pcm.size(), static_cast<std::size_t>(firstSampleAt(c.end, kRate)));
      EXPECT_TRUE(testfiles::slurp(path) == testfiles::slurp(theirs));
    }
  }
  std::filesystem::remove_all(dir);
}

// Minutes of silence between two tones take no room on a file system with holes: only the pages
// that sound are written, and the file reads back whole.
TEST(WavWriter, SilenceIsLeftAsHolesWhereTheFileSystemHasThem) {
  auto dir =
      std::filesystem::temp_directory_path() / ("skyward_wavh_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = (dir / "quiet.wav").string(), probe = (dir / "probe").string();
  // Whether this file system keeps a hole: a file sized without a write.
  {
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 1 << 24), 0);
    ::close(fd);
  }
  struct stat st {};
  ASSERT_EQ(::stat(probe.c_str(), &st), 0);
  if (st.st_blocks * 512 >= st.st_size) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "the temporary folder's file system keeps no holes";
  }
  const Cycles end = cyclesFromSeconds(300);
  const std::vector<Tone> tones = {{0, cyclesFromSeconds(1), 440},
                                   {end - cyclesFromSeconds(1), end, 880}};
  WavWriter wav(path, end, kRate);
  for (const Tone& tone : tones) wav.add(tone);
  wav.finish(end);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 44 + 2 * firstSampleAt(end, kRate));
  EXPECT_LT(st.st_blocks * 512, st.st_size / 10) << "the silence was written";
  const WavFile w = readWav(path);
  std::vector<std::int16_t> whole(static_cast<std::size_t>(firstSampleAt(end, kRate)));
  ToneRenderer r(kRate);
  for (const Tone& tone : tones) r.add(tone);
  r.render(0, whole);
  EXPECT_TRUE(w.pcm == whole);
  std::filesystem::remove_all(dir);
}

// A busy hour's sound written to path (named `name` in messages, when given) until a write fails:
// the message, and the moment of the run it stopped at (0 when nothing failed).
std::pair<std::string, Cycles> playUntilTheWriteFails(const std::string& path, const char* name) {
  BusyRun run;
  WavWriter wav(path, cyclesFromMs(3'600'000), kRate);
  if (name != nullptr) wav.setName(name);
  wav.attach(run.speaker, run.clock);
  try {
    run.play(30000, [] {});
  } catch (const std::runtime_error& e) {
    return {e.what(), run.clock.now()};
  }
  return {"", 0};
}

// A disk that fills part-way: the write that fails ends the run there and then, naming the file
// as the user named it and the system's reason. (The file is written a few megabytes behind the
// run, so the run is long enough for that to be little of it.)
TEST(WavWriter, AFailedWriteEndsTheRunAtOnceWithTheNameAndTheReason) {
  auto dir =
      std::filesystem::temp_directory_path() / ("skyward_wavf_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = (dir / ".full.wav.partial-abcdef").string();
  // Writes past 64 KiB fail, as on a full disk.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 65536;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto [error, failedAt] = playUntilTheWriteFails(path, "full.wav");
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(error, "full.wav: cannot write the sound: File too large");
  // The run stopped at the first chunk that did not fit, far from its end.
  BusyRun whole;
  whole.play(30000, [] {});
  EXPECT_GT(failedAt, 0);
  EXPECT_LT(failedAt, whole.clock.now() / 4);
  std::filesystem::remove_all(dir);
}

// The folders a WAV is tried in: the temporary folder, and a tmpfs (stored through a mapping of
// the file there) when the machine has one apart from it.
std::vector<std::filesystem::path> wavFolders(const std::string& name) {
  std::vector<std::filesystem::path> folders = {std::filesystem::temp_directory_path()};
  struct statfs fs {};
  std::error_code ec;
  if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC &&
      !std::filesystem::equivalent("/dev/shm", folders[0], ec)) {
    folders.emplace_back("/dev/shm");
  }
  for (auto& f : folders) {
    f /= name + std::to_string(::getpid());
    std::filesystem::create_directories(f);
  }
  return folders;
}

// Tones of a sample to a second, apart by a sample to minutes, over 36 minutes: their edges fall
// on every side of pages, of the parts of 65,536 samples the run hands over (a page that sounds
// only after a part's start, one that stops sounding just before its end) and of the blocks and
// windows they are stored in. Streamed or written at the end, the file reads back as the whole
// time line rendered at once, and takes no room for a page that is all silence.
TEST(WavWriter, OnEveryFileSystemTheSamplesAreTheTimeLineAndOnlyTheSoundTakesRoom) {
  std::uint32_t x = 987654321;
  auto next = [&x](std::uint32_t m) { return (x = x * 1103515245u + 12345u) / 65536u % m; };
  auto at = [](std::int64_t sample) { return (sample * kTimerHz + kRate - 1) / kRate; };
  std::vector<Tone> tones;
  std::int64_t s = 0;  // the sample where the last tone ended
  while (s < 36LL * 60 * kRate) {
    // Gaps of a few samples, of a page or so, of seconds, now and then of minutes.
    const std::uint32_t kind = next(20);
    s += kind < 8    ? next(8)
         : kind < 14 ? 1000 + next(3000)
         : kind < 19 ? next(10 * kRate)
                     : 120 * kRate;
    // Ending a few samples either side of the next part's start, or lasting up to a second.
    std::int64_t last = s + 1 + next(kRate);
    if (next(3) == 0) last = std::max(s + 1, (s / 65536 + 1) * 65536 + next(60) - 30);
    tones.push_back({at(s), at(last), static_cast<int>(37 + next(3000))});
    s = last;
  }
  const Cycles t = at(s);
  const Cycles end = t + cyclesFromSeconds(3);
  ToneRenderer whole(kRate);
  for (const Tone& tone : tones) whole.add(tone);
  const std::vector<std::int16_t> pcm = renderAll(whole, firstSampleAt(end, kRate));
  // The pages of the file with a sound in them, the header's among them.
  std::int64_t sounding = 1;
  for (std::size_t page = 1; 4096 * page < 44 + 2 * pcm.size(); ++page) {
    const std::size_t from = (4096 * page - 44) / 2, to = std::min(pcm.size(), from + 2048);
    sounding += std::any_of(pcm.begin() + static_cast<std::ptrdiff_t>(from),
                            pcm.begin() + static_cast<std::ptrdiff_t>(to),
                            [](std::int16_t v) { return v != 0; });
  }
  for (const auto& dir : wavFolders("skyward_wavt_")) {
    for (bool streamed : {true, false}) {
      SCOPED_TRACE(testing::Message() << dir << (streamed ? " streamed" : " at the end"));
      const auto path = (dir / "t.wav").string();
      {
        WavWriter wav(path, end, kRate);
        for (const Tone& tone : tones) {
          if (streamed) wav.reach(tone.start);
          wav.add(tone);
        }
        wav.finish(end);
      }
      const WavFile w = readWav(path);
      EXPECT_TRUE(w.pcm == pcm) << "the samples differ";
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_size, 44 + 2 * std::ssize(pcm));
      // (A few blocks more where the file system keeps a file's map in blocks of its own.)
      EXPECT_LE(st.st_blocks * 512, (sounding + 16) * 4096) << "silence was written";
      EXPECT_GE(st.st_blocks * 512, sounding * 4096 / 2) << "sound is missing";
    }
    std::filesystem::remove_all(dir);
  }
}

// A tmpfs of a few megabytes (SKYWARD_SMALL_TMPFS names it; tests/disk/full_disk.sh mounts it)
// that fills part-way through the sound: the write that fails ends the run with the system's
// reason, however the file is stored there.
TEST(WavWriter, AFileSystemThatFillsEndsTheRunWithItsReason) {
  const char* small = std::getenv("SKYWARD_SMALL_TMPFS");
  if (small == nullptr) GTEST_SKIP() << "no small file system named (SKYWARD_SMALL_TMPFS)";
  const auto path = (std::filesystem::path(small) / "full.wav").string();
  const auto [error, failedAt] = playUntilTheWriteFails(path, nullptr);
  EXPECT_EQ(error, path + ": cannot write the sound: No space left on device");
  BusyRun whole;
  whole.play(30000, [] {});
  EXPECT_GT(failedAt, 0);
  EXPECT_LT(failedAt, whole.clock.now() / 2);
  std::filesystem::remove(path);
}

// A pipe gets a plain WAV whose sizes are left open, then the samples as they come.
TEST(WavWriter, APipeIsSentAHeaderWithOpenSizesThenTheSamples) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string path = "/proc/self/fd/" + std::to_string(fds[1]);
  std::string bytes;
  {
    WavWriter wav(path, cyclesFromMs(100), kRate);
    Tone t{0, cyclesFromMs(50), 440};
    wav.add(t);
    wav.finish(cyclesFromMs(100));
  }
  ::close(fds[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    bytes.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  const auto header = streamedWavHeader(kRate);
  ASSERT_EQ(header.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 44), std::string(header.begin(), header.end()));
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(4, 4), "\xFF\xFF\xFF\xFF");
  EXPECT_EQ(bytes.substr(36, 8), "data\xFF\xFF\xFF\xFF");
  EXPECT_EQ(bytes.size(),
            44u + 2u * static_cast<std::size_t>(firstSampleAt(cyclesFromMs(100), kRate)));
}

}  // namespace
}  // namespace skyward
