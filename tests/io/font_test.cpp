// Reading PSF fonts: both formats, compressed or plain, and every way a file can be wrong.
#include "platform/font.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io/font_file.h"

namespace skyward {
namespace {

// Glyph g, row r holds g + r, so a glyph table read from the wrong place shows.
std::string glyphData(std::size_t count, std::size_t rows = 8) {
  std::string s;
  for (std::size_t g = 0; g < count; ++g) {
    for (std::size_t r = 0; r < rows; ++r) s += static_cast<char>((g + r) & 0xFF);
  }
  return s;
}

// Bit 0 of mode doubles the glyph count, so psf1() is 4 + 256 * 8 = 2052 bytes and psf1(1) is 4 +
// 512 * 8 = 4100. Mode 2 keeps 256 glyphs.
std::string psf1(std::uint8_t mode = 0, std::uint8_t height = 8) {
  std::string s = {0x36, 0x04, static_cast<char>(mode), static_cast<char>(height)};
  return s + glyphData(mode & 1 ? 512 : 256, height);
}

// Lowest byte first, whatever the host's own byte order: 300 (0x12C) becomes 2C 01 00 00.
void le32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The defaults make a font the reader accepts, and a test changes just the fields it is about.
// bytes() writes them without checking that they agree, which is how contradictory headers are
// made.
struct Psf2 {
  std::uint32_t headerSize = 32, count = 256, charSize = 8, height = 8, width = 8;
  std::string bytes() const {
    std::string s = {'\x72', '\xb5', '\x4a', '\x86'};
    le32(s, 0);
    le32(s, headerSize);
    le32(s, 0);
    le32(s, count);
    le32(s, charSize);
    le32(s, height);
    le32(s, width);
    // The magic and seven fields fill 32 bytes. A larger headerSize pads with zeros (40 adds
    // eight); a smaller one cuts nothing off.
    s.resize(headerSize < s.size() ? s.size() : headerSize, '\0');
    return s + glyphData(count, charSize);
  }
};

// Works for fonts of 256 glyphs or more, since the highest index is 255. Glyph 255, row 7 also
// covers the wrap in glyphData: 262 & 0xFF is 6.
void expectTable(const Font& f) {
  for (std::size_t g : {0u, 1u, 65u, 255u}) {
    for (std::size_t r = 0; r < 8; ++r) ASSERT_EQ(f.glyphs[g][r], (g + r) & 0xFF) << g << "/" << r;
  }
}

TEST(Font, ReadsBothFormats) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The glyphs now start at byte 40. A reader that assumed 32 would take the zero padding for
  // glyph 0 and fail at row 1, which should hold 1.
  Psf2 wideHeader;
  wideHeader.headerSize = 40;
  Psf2 more;
  more.count = 300;
  const std::vector<Case> cases = {
      {"psf1, 256 glyphs", psf1(0)},
      {"psf1, 512 glyphs", psf1(1)},
      {"psf1 with a unicode table after the glyphs", psf1(2) + "\xff\xff"},
      {"psf2", Psf2{}.bytes()},
      {"psf2 with a longer header", wideHeader.bytes()},
      {"psf2 with more glyphs", more.bytes()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectTable(parseFont(c.bytes, "f.psf"));
  }
}

TEST(Font, PixelsAreLeftmostInTheHighBit) {
  Font f;
  // 0x81 has just its highest and lowest bits set, so columns 0 and 7 are lit and column 1 is
  // dark.
  f.glyphs[7][2] = 0x81;
  EXPECT_TRUE(f.pixel(7, 0, 2));
  EXPECT_FALSE(f.pixel(7, 1, 2));
  EXPECT_TRUE(f.pixel(7, 7, 2));
}

TEST(Font, BadDataIsRefusedWithTheNameAndTheReason) {
  // charSize follows the height here, and the two-byte rows of the wide font below, so that the
  // glyph's dimensions are the only thing to refuse.
  Psf2 tall;
  tall.height = 16;
  tall.charSize = 16;
  Psf2 wide;
  wide.width = 9;
  wide.charSize = 16;
  Psf2 few;
  few.count = 128;
  Psf2 oddSize;
  oddSize.charSize = 9;
  std::string headerBeyond = Psf2{}.bytes().substr(0, 32);
  // Bytes 8 to 11 hold the header size, lowest first, so these two make it 0x4040 = 16448 in a
  // file of 32 bytes.
  headerBeyond[8] = '\x40';
  headerBeyond[9] = '\x40';
  std::string tinyHeader = Psf2{}.bytes();
  tinyHeader[8] = 4;
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"empty", "", "bad magic"},
      {"not a font", "hello, world", "bad magic"},
      {"psf1 cut short", psf1().substr(0, 1000), "truncated"},
      {"psf1 of 512 glyphs cut after 256", psf1(1).substr(0, 4 + 256 * 8), "truncated"},
      {"psf1 16 rows high", psf1(0, 16), "16 rows"},
      {"psf2 header cut short", Psf2{}.bytes().substr(0, 20), "truncated"},
      {"psf2 glyphs cut short", Psf2{}.bytes().substr(0, 32 + 255 * 8), "truncated"},
      {"psf2 16 rows high", tall.bytes(), "8 by 16"},
      {"psf2 9 pixels wide", wide.bytes(), "9 by 8"},
      {"psf2 of 128 glyphs", few.bytes(), "128 glyphs"},
      {"psf2 glyph size not 8 bytes", oddSize.bytes(), "glyph size"},
      {"psf2 header size beyond the file", headerBeyond, "header size"},
      {"psf2 header size inside the header", tinyHeader, "header size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parseFont(c.bytes, "some/font.psf");
      ADD_FAILURE() << "accepted";
    } catch (const FontError& e) {
      std::string what = e.what();
      // rfind with position 0 can match only at the start, so this asks whether the message begins
      // with the name.
      EXPECT_EQ(what.rfind("some/font.psf: ", 0), 0u) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
    }
  }
}

// Gives each test a folder named after it, so different tests do not meet each other's files, and
// removes it with its contents afterwards.
class FontFile : public testing::Test {
 protected:
  std::filesystem::path dir_;
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("skyward_font_") +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string plain(const std::string& name, const std::string& bytes) {
    auto p = dir_ / name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string gzipped(const std::string& name, const std::string& bytes) {
    auto p = (dir_ / name).string();
    gzFile f = gzopen(p.c_str(), "wb");
    gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
    // Closing writes out the remaining compressed data and the gzip trailer; before that the file
    // is incomplete.
    gzclose(f);
    return p;
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(FontFile, LoadsPlainAndCompressedFiles) {
  expectTable(loadFont(plain("a.psf", psf1())));
  expectTable(loadFont(gzipped("b.psf.gz", Psf2{}.bytes())));
  // Members one after another are one file, as gzip reads them; what follows them is not read.
  const std::string font = Psf2{}.bytes();
  // The font's 2080 bytes are split at byte 100, inside glyph 8, so glyphs 65 and 255 can come
  // only from the second member.
  std::string joined = slurp(gzipped("c1.gz", font.substr(0, 100))) +
                       slurp(gzipped("c2.gz", font.substr(100))) + "trailing junk";
  expectTable(loadFont(plain("c.psf.gz", joined)));
}

TEST_F(FontFile, FileErrorsNameThePath) {
  std::string gz = gzipped("cut.psf.gz", psf1());
  std::string cut = slurp(gz);
  std::string damaged = cut;
  // Spares the ten-byte gzip header and the eight-byte trailer, so the file still looks like gzip
  // and the damage is met while decompressing.
  for (std::size_t i = 10; i < damaged.size() - 8; ++i) damaged[i] = '\xff';
  struct Case {
    const char* name;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"missing file", (dir_ / "missing.psf").string()},
      {"a folder", dir_.string()},
      {"compressed data cut short", plain("cut2.psf.gz", cut.substr(0, cut.size() / 2))},
      {"compressed non-font", gzipped("text.gz", "just some text")},
      {"damaged compressed data", plain("damaged.psf.gz", damaged)},
      {"too large", plain("big.psf", std::string((1 << 20) + 1, '\0'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      loadFont(c.path);
      ADD_FAILURE() << "accepted";
    } catch (const FontError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.path + ": ", 0), 0u) << e.what();
    }
  }
}

// Waits until the thread tid sleeps in the kernel function named (read from /proc); false after
// a minute, a guard against a test that hangs rather than a wait.
bool waitUntilAsleepIn(const std::atomic<pid_t>& tid, const std::string& where) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    // Zero until the reader thread has stored its id.
    if (tid != 0) {
      std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/wchan");
      std::string now;
      if (std::getline(in, now) && now == where) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A FIFO that no one opens keeps the reader waiting; a signal's handler cuts the wait short, and
// then goOn says whether to wait on. Without goOn, that is an error, as any other.
TEST_F(FontFile, AWaitCutShortBySignalAsksWhetherToGoOn) {
  const std::string fifo = (dir_ / "fifo.psf").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct sigaction heard {};
  // An empty handler is enough: an ignored signal would not interrupt the wait, and the default
  // action of SIGUSR1 would end the process.
  heard.sa_handler = [](int) {};  // without SA_RESTART, as Python's own handlers
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGUSR1, &heard, &before), 0);
  enum class Answer { None, Stop, WaitOn };
  for (Answer answer : {Answer::None, Answer::Stop, Answer::WaitOn}) {
    SCOPED_TRACE(static_cast<int>(answer));
    std::atomic<pid_t> tid{0};
    std::atomic<int> asked{0};
    std::optional<Font> font;
    std::string outcome;
    std::thread reader([&] {
      // The kernel's thread id, which /proc uses; native_handle() gives a pthread_t instead. It is
      // stored before loadFont so that the main thread can watch the reader fall asleep.
      tid = static_cast<pid_t>(syscall(SYS_gettid));
      std::function<bool()> goOn;
      // The comma counts the question, then answers it. For None, goOn stays empty.
      if (answer != Answer::None) goOn = [&] { return ++asked, answer == Answer::WaitOn; };
      try {
        font = loadFont(fifo, goOn);
      } catch (const FontInterrupted&) {
        outcome = "interrupted";
      } catch (const FontError& e) {
        outcome = e.what();
      }
    });
    // The signal must find the reader already asleep. Sent earlier, its handler would run with no
    // wait to cut short, and the reader would then sleep on with join() never returning.
    if (!waitUntilAsleepIn(tid, "wait_for_partner")) {
      ADD_FAILURE() << "the reader never waited";
      ::close(::open(fifo.c_str(), O_WRONLY));  // an empty file: the reader ends
      // Needed before leaving the loop: destroying a std::thread that is still joinable ends the
      // program.
      reader.join();
      break;
    }
    // Aimed at the reader itself, as a signal to the whole process could be delivered to another
    // thread.
    pthread_kill(reader.native_handle(), SIGUSR1);
    // The FIFO is opened for writing only after goOn has been asked; otherwise the writer could
    // end the wait before the signal did.
    if (answer == Answer::WaitOn) {
      while (asked == 0) std::this_thread::yield();
      std::ofstream(fifo, std::ios::binary) << psf1();  // opens it: the reader's wait ends
    }
    // After the join, the plain variables font and outcome can be read without a lock.
    reader.join();
    switch (answer) {
      case Answer::None:
        EXPECT_EQ(outcome, fifo + ": cannot open: " + std::strerror(EINTR));
        break;
      case Answer::Stop:
        EXPECT_EQ(outcome, "interrupted");
        EXPECT_EQ(asked, 1);
        break;
      case Answer::WaitOn:
        EXPECT_EQ(outcome, "");
        ASSERT_TRUE(font);
        expectTable(*font);
        break;
    }
  }
  sigaction(SIGUSR1, &before, nullptr);
}

// Rows holding the most pixels of a glyph, and columns: where an arrow's head is.
int busiestRow(const Font& f, int g) {
  // Starting at -1 lets even an empty row count, so a blank glyph gives row 0. Of equally full
  // rows, the first wins.
  int best = 0, most = -1;
  for (int y = 0; y < 8; ++y) {
    int n = 0;
    for (int x = 0; x < 8; ++x) n += f.pixel(static_cast<std::uint8_t>(g), x, y);
    if (n > most) most = n, best = y;
  }
  return best;
}
// The same search with the axes exchanged; of equally full columns, the leftmost wins.
int busiestColumn(const Font& f, int g) {
  int best = 0, most = -1;
  for (int x = 0; x < 8; ++x) {
    int n = 0;
    for (int y = 0; y < 8; ++y) n += f.pixel(static_cast<std::uint8_t>(g), x, y);
    if (n > most) most = n, best = x;
  }
  return best;
}

TEST(Font, TheDefaultFontHasTheFaceAndTheArrows) {
  const std::string path = SKYWARD_DEFAULT_FONT;
  ASSERT_TRUE(std::filesystem::exists(path))
      << path << " is missing: install the Debian package console-data (scripts/setup does)";
  Font f = loadFont(path);
  // The face: not empty, the same mirrored left to right, unlike the blank.
  int lit = 0;
  // The count matters beside the symmetry check, because a blank glyph is its own mirror image
  // too.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      lit += f.pixel(1, x, y);
      EXPECT_EQ(f.pixel(1, x, y), f.pixel(1, 7 - x, y)) << x << "," << y;
    }
  }
  EXPECT_GT(lit, 10);
  EXPECT_EQ(f.glyphs[' '], (std::array<std::uint8_t, 8>{}));
  // An arrow's head is wider than its shaft, so the fullest row or column lies in the head's half:
  // 0 to 3 is the top or left, 4 to 7 the bottom or right.
  EXPECT_LT(busiestRow(f, 24), 4);     // up: head at the top
  EXPECT_GE(busiestRow(f, 25), 4);     // down
  EXPECT_GE(busiestColumn(f, 26), 4);  // right
  EXPECT_LT(busiestColumn(f, 27), 4);  // left
}

}  // namespace
}  // namespace skyward
