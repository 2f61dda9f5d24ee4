// Snapshots encoded by several threads side by side: every picture under its own time's name,
// showing the screen of that moment, and a failure that ends the pictures where it happened,
// whichever thread met it.
#include "hosts/headless/snapshots.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/png_file.h"
#include "testing/draw_fixture.h"

namespace fs = std::filesystem;

namespace skyward {
namespace {

class SnapshotFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("skyward_snapshots_" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Every name in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_)) found.push_back(e.path().filename());
    std::sort(found.begin(), found.end());
    return found;
  }
  fs::path dir_;
};

constexpr std::int64_t kEvery = 1000;

// The name of picture n of a run of up to 99 pictures.
std::string nameOf(int n) {
  return snapshotName(n * kEvery);
}

// Picture n shows pixels 1 to n of the top row lit, the rest dark.
void expectPictureShowsItsMoment(const fs::path& path, int n) {
  SCOPED_TRACE(path.string());
  const Image image = readPng(path.string());
  const Rgb dark = image.at(0, 0);
  EXPECT_NE(image.at(n, 0), dark) << "its own moment's pixel";
  EXPECT_EQ(image.at(n + 1, 0), dark) << "nothing from a later moment";
}

TEST_F(SnapshotFiles, SeveralEncodersPlaceEveryPictureInOrderOrStopAtTheFirstFailure) {
  constexpr int kPictures = 60;
  struct Case {
    int encoders;
    int blocked;    // the picture whose name a folder holds, else 0
    bool finished;  // finish() called, else the object only destroyed (an interrupted run)
  };
  for (const Case& c :
       {Case{1, 0, true}, Case{2, 0, true}, Case{4, 0, true}, Case{3, 0, false}, Case{1, 17, true},
        Case{2, 17, true}, Case{4, 1, true}, Case{4, 59, true}, Case{3, 30, false}}) {
    SCOPED_TRACE(testing::Message() << c.encoders << " encoders, picture " << c.blocked
                                    << " blocked, " << (c.finished ? "finished" : "destroyed"));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (c.blocked != 0) fs::create_directories(dir_ / nameOf(c.blocked));
    drawtest::Bench bench;
    std::optional<std::string> error;
    int taken = 0;
    {
      Snapshots snapshots(bench.screen, dir_.string(), kEvery, kPictures * kEvery, c.encoders);
      try {
        for (int n = 1; n <= kPictures; ++n) {
          bench.put(n, 0, 3);
          snapshots.advanced(cyclesFromMs((n - 1) * kEvery), cyclesFromMs(n * kEvery));
          taken = n;
        }
        if (c.finished) snapshots.finish();
      } catch (const std::runtime_error& e) {
        error = e.what();
      }
    }
    // A run goes on until it learns of the failure, but never past the pictures it holds.
    if (c.blocked != 0 && c.finished) {
      ASSERT_TRUE(error.has_value());
      EXPECT_NE(error->find(nameOf(c.blocked) + ": is a directory"), std::string::npos) << *error;
      EXPECT_GE(taken, c.blocked);
    } else if (c.blocked == 0) {
      EXPECT_FALSE(error.has_value()) << *error;
      EXPECT_EQ(taken, kPictures);
    }
    // Every picture before the blocked one, none after it, nothing half made.
    std::vector<std::string> expected;
    const int placed = c.blocked != 0 ? c.blocked - 1 : kPictures;
    for (int n = 1; n <= placed; ++n) expected.push_back(nameOf(n));
    if (c.blocked != 0) expected.push_back(nameOf(c.blocked));
    EXPECT_EQ(names(), expected);
    for (int n = 1; n <= placed; ++n) expectPictureShowsItsMoment(dir_ / nameOf(n), n);
  }
}

// Rows 1 to n painted as the screen of moment n shows them, with that moment's palette and
// background.
void paint(Display& d, int n) {
  d.palette = n % 2;
  d.graphicsBackground = n % 16;
  for (int m = 1; m <= n; ++m) {
    for (std::size_t x = 0; x < static_cast<std::size_t>(m) * 10; ++x) {
      d.pixels[static_cast<std::size_t>(m)][x] = static_cast<std::uint8_t>(x % 4);
    }
  }
}

// Each file holds the bytes of its own moment's screen, whichever thread encoded it.
TEST_F(SnapshotFiles, TheBytesDoNotDependOnTheEncoders) {
  constexpr int kPictures = 20;
  for (int encoders : {1, 4}) {
    SCOPED_TRACE(testing::Message() << encoders << " encoders");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    drawtest::Bench bench;
    {
      Snapshots snapshots(bench.screen, dir_.string(), kEvery, 0, encoders);
      for (int n = 1; n <= kPictures; ++n) {
        bench.edit([&](Display& d) { paint(d, n); });
        snapshots.advanced(cyclesFromMs((n - 1) * kEvery), cyclesFromMs(n * kEvery));
      }
      snapshots.finish();
    }
    for (int n = 1; n <= kPictures; ++n) {
      drawtest::Bench again;
      again.edit([&](Display& d) { paint(d, n); });
      std::ifstream in(dir_ / nameOf(n), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      EXPECT_EQ(bytes, encodePng(renderIndexed(again.d(), again.font))) << nameOf(n);
    }
  }
}

}  // namespace
}  // namespace skyward
