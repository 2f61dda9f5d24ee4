// The window's settings file: what it says is taken, what it gets wrong is named once and left at
// the defaults, and it is written whole or not at all.
#include "io/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "io/output_file.h"
#include "io/user_dirs.h"
#include "tests/files.h"

namespace fs = std::filesystem;

namespace skyward {
namespace {

using testfiles::slurp;
using testfiles::spit;

// Settings are checked first as text, through parseSettings and formatSettings, and then on disk,
// through loadSettings and saveSettings. Reading hands back a ReadSettings, whose problem is empty
// when there is nothing to report and whose settings are usable either way, while a failed save
// throws OutputError. The value built by changed() serves both halves as the counterpart to a
// default Settings{}. The disk tests share a fixture that gives each of them a folder of its own.
Settings changed() {
  // A field left at its default here would pass the round trip even if formatSettings never wrote
  // it, so a new setting needs a different value in this function.
  Settings s;
  s.windowSize = Settings::Size{1280, 960};
  s.fullscreen = true;
  s.volume = 40;
  s.mute = true;
  s.aspect = "square";
  s.pauseOnBlur = true;
  return s;
}

TEST(SettingsText, WhatIsWrittenIsReadBackAndGoodFilesAreTaken) {
  for (const Settings& s : {Settings{}, changed()}) {
    ReadSettings r = parseSettings(formatSettings(s));
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(r.settings, s);
  }
  struct Case {
    const char* name;
    std::string text;
    Settings want;
  };
  // Differs from the defaults in the volume alone, so the rows using it also show that no other
  // setting moved.
  Settings quiet;
  quiet.volume = 30;
  Settings sized;
  sized.windowSize = Settings::Size{640, 480};
  // In the comment row, "# volume = 5" and "; mute = true" both leave the defaults alone. For a
  // repeated key the later line counts: 80 and then 30 gives 30.
  const Case cases[] = {
      {"empty", "", Settings{}},
      {"comments and blank lines", "# volume = 5\n; mute = true\n\n   \n", Settings{}},
      {"blanks around key and value, tabs", "\t volume\t=  30 \t\n", quiet},
      {"Windows line ends and a byte-order mark", "\xEF\xBB\xBFvolume = 30\r\n", quiet},
      {"no newline at the end", "volume = 30", quiet},
      {"the last of a key given twice", "volume = 80\nvolume = 30\n", quiet},
      {"a window size", "window-size = 640x480\n", sized},
      {"the whole set", formatSettings(changed()), changed()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadSettings r = parseSettings(c.text);
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(r.settings, c.want);
  }
}

TEST(SettingsText, ALineWithAFaultIsNamedAndItsSettingKeepsItsDefault) {
  struct Case {
    const char* name;
    std::string text;
    std::string problem;
  };
  // The messages are compared whole. A volume of -1, or one too long for any integer type, is out
  // of range, while +50 isn't accepted as a number at all. A word of 500 letters is shown as its
  // first 40 and "...". The binary row passes its length, 4, because the text starts with a NUL
  // that would otherwise end it. With several faults only the first is spelt out and the others
  // are counted, with "line" or "lines" to suit.
  const Case cases[] = {
      {"no =", "volume 30\n", R"(line 1: "volume 30" is not key = value)"},
      {"an unknown key", "volum = 30\n", R"(line 1: "volum" is no setting)"},
      {"a key in another case", "Volume = 30\n", R"(line 1: "Volume" is no setting)"},
      {"an empty key", "= 30\n", R"(line 1: "" is no setting)"},
      {"volume out of range", "volume = 150\n",
       R"(line 1: volume: "150" is out of range (0 to 100))"},
      {"volume below range", "volume = -1\n", R"(line 1: volume: "-1" is out of range (0 to 100))"},
      {"volume beyond any number", "volume = 99999999999999999999\n",
       R"(line 1: volume: "99999999999999999999" is out of range (0 to 100))"},
      {"volume not a number", "volume = loud\n", R"(line 1: volume: "loud" is not a whole number)"},
      {"volume with a fraction", "volume = 50.5\n",
       R"(line 1: volume: "50.5" is not a whole number)"},
      {"volume with a sign", "volume = +50\n", R"(line 1: volume: "+50" is not a whole number)"},
      {"volume empty", "volume =\n", R"(line 1: volume: "" is not a whole number)"},
      {"a boolean in other words", "fullscreen = yes\n",
       R"(line 1: fullscreen: "yes" is not true or false)"},
      {"a boolean in capitals", "mute = TRUE\n", R"(line 1: mute: "TRUE" is not true or false)"},
      {"an unknown aspect", "aspect = 16:9\n", R"(line 1: aspect: "16:9" is not 4:3 or square)"},
      {"a size without x", "window-size = 640\n",
       R"(line 1: window-size: "640" is not a size WIDTHxHEIGHT)"},
      {"a size of nothing", "window-size = 0x480\n",
       R"(line 1: window-size: "0x480" is not a size WIDTHxHEIGHT (each 1 to 16384))"},
      {"a size too large", "window-size = 640x99999\n",
       R"(line 1: window-size: "640x99999" is not a size WIDTHxHEIGHT (each 1 to 16384))"},
      {"a size with blanks inside", "window-size = 640 x 480\n",
       R"(line 1: window-size: "640 x 480" is not a size WIDTHxHEIGHT (each 1 to 16384))"},
      {"control characters are shown escaped", "\x1b[2Jvolume = 1\n",
       R"(line 1: "\x1B[2Jvolume" is no setting)"},
      {"a long word is cut short", std::string(500, 'k') + " = 1\n",
       "line 1: \"" + std::string(40, 'k') + "...\" is no setting"},
      {"binary bytes", std::string("\0\xff\x01\n", 4),
       R"(line 1: "\x00\xFF\x01" is not key = value)"},
      {"several faults: the first, and how many more", "volume = 500\nmute = maybe\nfoo = bar\n",
       R"(line 1: volume: "500" is out of range (0 to 100) (and 2 more lines with faults))"},
      {"two faults", "volume = 500\nmute = maybe\n",
       R"(line 1: volume: "500" is out of range (0 to 100) (and 1 more line with faults))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadSettings r = parseSettings(c.text);
    EXPECT_EQ(r.problem, c.problem);
    // These rows hold no good line, so nothing may differ from the defaults.
    EXPECT_EQ(r.settings, Settings{});
  }
  // The good lines around a bad one are taken; a bad value does not undo an earlier good one.
  ReadSettings r = parseSettings("mute = true\nvolume = 30\nvolume = 300\naspect = square\n");
  EXPECT_EQ(r.problem, R"(line 3: volume: "300" is out of range (0 to 100))");
  Settings want;
  want.mute = true;
  want.volume = 30;
  want.aspect = "square";
  EXPECT_EQ(r.settings, want);
}

TEST(SettingsText, TheFileIsInTheConfigFolder) {
  EXPECT_EQ(settingsFileIn("/cfg", "/home/ada"), "/cfg/skyward/settings.ini");
  // An unset, empty or relative config folder is passed over in favour of .config under the home
  // folder.
  EXPECT_EQ(settingsFileIn(nullptr, "/home/ada"), "/home/ada/.config/skyward/settings.ini");
  EXPECT_EQ(settingsFileIn("", "/home/ada"), "/home/ada/.config/skyward/settings.ini");
  EXPECT_EQ(settingsFileIn("relative", "/home/ada"), "/home/ada/.config/skyward/settings.ini");
  // With neither folder known there is no path at all, rather than one starting at the root.
  EXPECT_EQ(settingsFileIn(nullptr, ""), std::nullopt);
}

class SettingsFile : public testing::Test {
 protected:
  void SetUp() override {
    // The test's name and the process id keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("skyward_settings_" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(getpid()));
    // Clears what an interrupted run with the same process id may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Restores access to dir_ itself but not to folders inside it. A test that locks a subfolder
    // has to unlock it before it ends, or remove_all can't empty it.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  // Only builds the path; nothing is created.
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(SettingsFile, AMissingFileIsTheDefaultsAndNoFault) {
  // Neither the folder nor the file exists, and still no problem is reported, unlike for the
  // unreadable things in the next test.
  ReadSettings r = loadSettings(at("none/settings.ini"));
  EXPECT_EQ(r.problem, "");
  EXPECT_EQ(r.settings, Settings{});
}

TEST_F(SettingsFile, WhatCannotBeReadIsNamedInOneLineAndGivesTheDefaults) {
  const std::string name = at("settings.ini");
  struct Case {
    const char* name;
    // Puts the obstacle at the path `name`, which all the rows share.
    std::function<void()> make;
    std::string says;
  };
  // The pipe has no writer, so a plain blocking open for reading would hang the test. The huge
  // file is 12 + 131072 = 131084 bytes, and its good first line isn't taken either.
  const Case cases[] = {
      {"a folder", [&] { fs::create_directory(name); }, "is a folder, not a settings file"},
      {"a pipe nobody writes to", [&] { ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); },
       "is not a plain file"},
      {"huge", [&] { spit(name, "volume = 30\n" + std::string(1 << 17, '#')); },
       "is too large for a settings file (131084 bytes; at most 65536)"},
      {"bad lines", [&] { spit(name, "volume = 30\nvolume = 300\n"); },
       R"(line 2: volume: "300" is out of range (0 to 100); what it gets wrong is ignored, and )"
       "the file is written anew when a setting changes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous row's folder, pipe or file; it does no harm when nothing is there yet.
    fs::remove_all(name);
    c.make();
    ReadSettings r = loadSettings(name);
    EXPECT_EQ(r.problem.find('\n'), std::string::npos);
    EXPECT_TRUE(r.problem.starts_with(name + ": ")) << r.problem;
    EXPECT_NE(r.problem.find(c.says), std::string::npos) << r.problem;
    Settings quiet;
    quiet.volume = 30;
    // Only the last row yields a setting, the 30 from its first line. The name is made a
    // std::string because comparing two const char* would compare addresses.
    EXPECT_EQ(r.settings, std::string(c.name) == "bad lines" ? quiet : Settings{});
  }
  if (geteuid() != 0) {  // root reads what it likes
    fs::remove_all(name);
    spit(name, "volume = 30\n");
    fs::permissions(name, fs::perms::none);
    ReadSettings r = loadSettings(name);
    EXPECT_EQ(r.problem, name + ": cannot be read: Permission denied; the defaults are used");
    EXPECT_EQ(r.settings, Settings{});
  }
}

TEST_F(SettingsFile, SavingMakesTheFolderAndReplacesTheFileWhole) {
  // Neither config nor skyward exists yet, so saving has to create both levels.
  const std::string name = at("config/skyward/settings.ini");
  saveSettings(name, changed());
  EXPECT_EQ(loadSettings(name).settings, changed());
  saveSettings(name, Settings{});
  // Comparing the whole text shows that nothing of the earlier, different contents remains.
  EXPECT_EQ(slurp(name), formatSettings(Settings{}));
  // Nothing is left beside it.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(fs::path(name).parent_path()), fs::directory_iterator()),
      1);
}

TEST_F(SettingsFile, AFileThatCannotBeWrittenThrowsNamingItAndLeavesTheOldOne) {
  // A folder in the way of the file, a file in the way of the folder.
  fs::create_directories(at("taken/settings.ini"));
  // The target path is itself a folder, which a file can't replace. The next line checks that it
  // is still there.
  EXPECT_THROW(saveSettings(at("taken/settings.ini"), changed()), OutputError);
  EXPECT_TRUE(fs::is_directory(at("taken/settings.ini")));
  spit(at("plain"), "x");
  // Caught by hand rather than with EXPECT_THROW, because the message has to name the full path
  // asked for, not just the file in the way.
  try {
    saveSettings(at("plain/skyward/settings.ini"), changed());
    ADD_FAILURE() << "no error";
  } catch (const OutputError& e) {
    EXPECT_NE(std::string(e.what()).find(at("plain/skyward/settings.ini")), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(slurp(at("plain")), "x");
  // Root isn't held back by permission bits, so the save would succeed.
  if (geteuid() != 0) {
    const std::string name = at("locked/settings.ini");
    saveSettings(name, Settings{});
    // Without write permission on the folder no entry can be created or renamed in it, though the
    // file can still be read for the check below. The first save therefore has to come before
    // this.
    fs::permissions(at("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(saveSettings(name, changed()), OutputError);
    EXPECT_EQ(loadSettings(name).settings, Settings{});
    // Needed for TearDown, which can't delete a file from a folder without write permission.
    fs::permissions(at("locked"), fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace skyward
