// The window's remembered settings in a run: an option given wins for its run and is not
// remembered; a choice made in the window is.
#include "runner/remembered.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/files.h"

namespace fs = std::filesystem;

namespace skyward {
namespace {

// Checks how saved settings are merged into a run's window options, and how changes made in the
// window get back to the file. Each test works in its own temporary folder, named by test and
// process id so that parallel runs don't collide. The Remembered under test reads its settings
// when built, hands them over through applyTo and receives changes through take. Its messages
// collect in told_, which the tests count.
class RememberedSettings : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("skyward_remembered_" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // SetUp doesn't create the skyward subfolder, so saving has to create it.
  std::string path() const { return (dir_ / "skyward/settings.ini").string(); }
  Remembered make() {
    // The callback holds this fixture's address, so the result must not outlive the test. Messages
    // from every object made here add up in the same told_.
    return Remembered(path(), [this](const std::string& s) { told_.push_back(s); });
  }
  static Options given(std::vector<std::string> names) {
    Options o;
    o.windowOnly = std::move(names);
    return o;
  }
  fs::path dir_;
  std::vector<std::string> told_;
};

Settings remembered() {
  Settings s;
  s.windowSize = Settings::Size{800, 600};
  s.fullscreen = true;
  s.volume = 40;
  s.mute = true;
  s.aspect = "square";
  s.pauseOnBlur = true;
  return s;
}

TEST_F(RememberedSettings, TheRunTakesThemUnlessAnOptionIsGiven) {
  saveSettings(path(), remembered());
  Remembered r = make();
  EXPECT_TRUE(told_.empty());
  {
    WindowOptions w;
    r.applyTo(given({}), w);
    EXPECT_TRUE(w.fullscreen);
    EXPECT_EQ(w.volume, 40);
    EXPECT_TRUE(w.muted);
    // A remembered mute sets muted and leaves sound on.
    EXPECT_TRUE(w.sound);
    EXPECT_EQ(w.aspect, picture::Aspect::kSquare);
    EXPECT_TRUE(w.pauseOnBlur);
    EXPECT_EQ(w.size, (picture::Size{800, 600}));
  }
  {
    // The options' own values are in w already; each given keeps its own.
    WindowOptions w;
    w.volume = 70;
    w.sound = false;
    w.scale = 2;
    r.applyTo(
        given({"--fullscreen", "--volume", "--mute", "--aspect", "--pause-on-blur", "--scale"}), w);
    EXPECT_FALSE(w.fullscreen);
    EXPECT_EQ(w.volume, 70);
    EXPECT_FALSE(w.muted);
    EXPECT_FALSE(w.sound);
    EXPECT_EQ(w.aspect, picture::Aspect::kFourThree);
    EXPECT_FALSE(w.pauseOnBlur);
    // No size option is given here: --scale alone keeps the remembered 800x600 from being applied.
    EXPECT_EQ(w.size, std::nullopt);
  }
}

TEST_F(RememberedSettings, AChoiceInTheWindowIsWrittenAndOnlyWhatChanged) {
  Remembered r = make();
  EXPECT_FALSE(fs::exists(path()));  // nothing written until something changes
  WindowChange louder;
  louder.volume = 100;  // the default: no change, no file
  r.take(louder);
  EXPECT_FALSE(fs::exists(path()));
  louder.volume = 60;
  r.take(louder);
  WindowChange full;
  full.fullscreen = true;
  r.take(full);
  WindowChange sized;
  sized.size = picture::Size{1000, 750};
  r.take(sized);
  Settings want;
  want.volume = 60;
  want.fullscreen = true;
  want.windowSize = Settings::Size{1000, 750};
  // Each change carried a single field, so the file must have gathered all three and kept earlier
  // ones through later writes.
  EXPECT_EQ(loadSettings(path()).settings, want);
  EXPECT_EQ(make().settings(), want);
  EXPECT_TRUE(told_.empty());
}

TEST_F(RememberedSettings, AFileThatCannotBeWrittenIsToldOnceAndTheRunGoesOn) {
  fs::create_directories(path());  // a folder where the file goes
  Remembered r = make();
  // Building the object already tells of the folder, before any change is taken.
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_NE(told_[0].find("is a folder"), std::string::npos) << told_[0];
  for (int volume : {90, 80, 70}) {
    WindowChange c;
    c.volume = volume;
    r.take(c);
  }
  // Three failed writes add one message between them: 1 from the start plus 1 makes 2, not 4.
  ASSERT_EQ(told_.size(), 2u);
  EXPECT_NE(told_[1].find("the settings are not remembered"), std::string::npos) << told_[1];
  // The value in memory still follows each change, 90, 80, then 70, though none reached the disk.
  EXPECT_EQ(r.settings().volume, 70);
}

TEST_F(RememberedSettings, NoPlaceMeansNothingReadOrWritten) {
  saveSettings(path(), remembered());
  Options o;
  o.noSettings = true;
  Remembered r(o, [this](const std::string& s) { told_.push_back(s); });
  EXPECT_EQ(r.path(), "");
  EXPECT_EQ(r.settings(), Settings{});
  WindowChange c;
  c.volume = 10;
  r.take(c);
  // The saved volume is still 40, not the 10 just taken.
  EXPECT_EQ(loadSettings(path()).settings, remembered());
}

}  // namespace
}  // namespace skyward
