// Output files: whole under their name once committed, and otherwise nothing left behind, whatever
// the name stood for.
#include "io/output_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/files.h"

namespace fs = std::filesystem;

namespace skyward {
namespace {

using testfiles::slurp;
using testfiles::spit;

class OutputFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("skyward_output_" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path at(const std::string& name) const { return dir_ / name; }
  std::size_t entries() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  fs::path dir_;
};

TEST_F(OutputFiles, CommitPutsTheFileInPlaceAndDropLeavesTheNameAlone) {
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed);
    if (existed) spit(at("out.txt"), "old");
    {
      OutputFile f(at("out.txt").string());
      EXPECT_NE(f.writePath(), at("out.txt").string());
      spit(f.writePath(), "half");
      f.drop();
    }
    EXPECT_EQ(fs::exists(at("out.txt")), existed);
    if (existed) {
      EXPECT_EQ(slurp(at("out.txt")), "old");
    }
    { OutputFile unfinished(at("out.txt").string()); }  // never committed
    EXPECT_EQ(entries(), existed ? 1u : 0u);

    OutputFile f(at("out.txt").string());
    spit(f.writePath(), "new");
    EXPECT_EQ(entries(), existed ? 2u : 1u);  // the temporary file sits beside it
    f.commit();
    EXPECT_EQ(slurp(at("out.txt")), "new");
    EXPECT_EQ(entries(), 1u);
    fs::remove(at("out.txt"));
  }
}

TEST_F(OutputFiles, ANewFileGetsTheUsualPermissions) {
  mode_t mask = umask(022);
  OutputFile f(at("new.txt").string());
  f.commit();
  umask(mask);
  EXPECT_EQ(fs::status(at("new.txt")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST_F(OutputFiles, LinksAreWrittenThroughAndDevicesWhereTheyAre) {
  spit(at("target"), "old");
  fs::create_symlink("target", at("link"));
  fs::create_symlink("link", at("link2"));
  OutputFile f(at("link2").string());
  spit(f.writePath(), "new");
  f.commit();
  EXPECT_TRUE(fs::is_symlink(at("link2")) && fs::is_symlink(at("link")));
  EXPECT_EQ(slurp(at("target")), "new");

  ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
  for (const char* device : {"/dev/null", "/dev/stdout", "pipe"}) {
    SCOPED_TRACE(device);
    std::string path = device[0] == '/' ? std::string(device) : at(device).string();
    OutputFile d(path);
    EXPECT_TRUE(d.direct());
    EXPECT_EQ(d.writePath(), path);
    d.drop();
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
  }
  EXPECT_EQ(entries(), 4u);
}

TEST_F(OutputFiles, NamesThatCannotWorkAreRefused) {
  fs::create_symlink("loop", at("loop"));
  struct Case {
    std::string path, message;
  };
  const Case cases[] = {
      {"", "needs a name"},
      {dir_.string(), "is a directory"},
      {at("missing/out.png").string(), "No such file or directory"},
      {at("loop").string(), "too many levels of links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      OutputFile f(c.path);
      ADD_FAILURE() << "accepted";
    } catch (const OutputError& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr(c.message));
      if (!c.path.empty()) {
        EXPECT_THAT(e.what(), testing::StartsWith(c.path));
      }
    }
  }
  EXPECT_EQ(entries(), 1u);
}

// A new file takes the first name no file holds, and never replaces one: not a file, a link or a
// folder, and not another new file committed at the same moment.
TEST_F(OutputFiles, ANewFileTakesTheFirstFreeNameAndReplacesNothing) {
  auto nameFor = [&](int n) { return at("shot-" + std::to_string(n) + ".png").string(); };
  spit(at("shot-0.png"), "old");
  fs::create_symlink("nowhere", at("shot-1.png"));
  fs::create_directory(at("shot-2.png"));
  std::vector<OutputFile> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(OutputFile::newIn(dir_.string(), "shot.png"));
    spit(files.back().writePath(), "new " + std::to_string(i));
  }
  EXPECT_EQ(entries(), 6u);  // the temporary files sit in the folder too
  std::vector<std::string> taken;
  for (auto& f : files) taken.push_back(f.commitAsNew(nameFor));
  EXPECT_THAT(taken, testing::ElementsAre(nameFor(3), nameFor(4), nameFor(5)));
  EXPECT_EQ(slurp(at("shot-0.png")), "old");
  EXPECT_TRUE(fs::is_symlink(at("shot-1.png")));
  EXPECT_EQ(slurp(at("shot-4.png")), "new 1");
  EXPECT_EQ(entries(), 6u);
}

// A new file that cannot be put in place, or is never committed, leaves nothing in the folder.
TEST_F(OutputFiles, ANewFileNeverPutInPlaceLeavesNothing) {
  { OutputFile never = OutputFile::newIn(dir_.string(), "shot.png"); }
  EXPECT_EQ(entries(), 0u);
  OutputFile f = OutputFile::newIn(dir_.string(), "shot.png");
  spit(f.writePath(), "new");
  EXPECT_THROW(f.commitAsNew([&](int) { return at("missing/shot.png").string(); }), OutputError);
  EXPECT_EQ(entries(), 0u);
  EXPECT_THROW(OutputFile::newIn(at("missing").string(), "shot.png"), OutputError);
}

// Names up to the folder's limit work: the temporary name is cut short to fit beside them.
TEST_F(OutputFiles, NamesAsLongAsTheSystemAllowsWork) {
  EXPECT_EQ(temporaryName("shot.png", 255), ".shot.png.partial-XXXXXX");
  const std::string longest(255, 'n');
  EXPECT_EQ(temporaryName(longest, 255).size(), 255u);
  EXPECT_EQ(temporaryName(longest, 255), "." + std::string(239, 'n') + ".partial-XXXXXX");
  // Never cut inside a character of UTF-8 (a is one byte, \xC3\xA9 two).
  std::string accented = std::string(238, 'a') + "\xC3\xA9";
  EXPECT_EQ(temporaryName(accented, 255), "." + std::string(238, 'a') + ".partial-XXXXXX");

  for (std::size_t length : {std::size_t{240}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    const std::string name(length - 4, 'x');
    OutputFile f(at(name + ".png").string());
    spit(f.writePath(), "picture");
    f.commit();
    EXPECT_EQ(slurp(at(name + ".png")), "picture");
    fs::remove(at(name + ".png"));
  }
  // One byte more is the system's own refusal.
  EXPECT_THROW(OutputFile(at(std::string(256, 'x')).string()), OutputError);
  EXPECT_EQ(entries(), 0u);
}

// A stream's failed write is reported with the name the user gave and the system's reason.
TEST_F(OutputFiles, AFailedWriteOfAStreamGivesTheNameAndTheReason) {
  {
    OutputStream full("/dev/full", "my.log");
    full.stream() << std::string(20000, 'x');  // more than the stream holds back
    try {
      full.check("the event log");
      ADD_FAILURE() << "no failure";
    } catch (const OutputError& e) {
      EXPECT_STREQ(e.what(), "my.log: cannot write the event log: No space left on device");
    }
  }
  // A pipe whose reader went away (the program ignores SIGPIPE, as here).
  auto* before = std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  {
    OutputStream broken("/proc/self/fd/" + std::to_string(fds[1]), "out\nname");
    broken.stream() << "line\n";
    try {
      broken.close("the event log");
      ADD_FAILURE() << "no failure";
    } catch (const OutputError& e) {
      EXPECT_STREQ(e.what(), "out\\x0Aname: cannot write the event log: Broken pipe");
    }
  }
  close(fds[1]);
  std::signal(SIGPIPE, before);
  // A name that cannot be opened.
  EXPECT_THROW(OutputStream(at("missing/x").string(), "x"), OutputError);
}

// In a folder others may write to, the temporary file's name may be swapped for another file while
// the run writes: the run's writes still reach the file it made, the other file is never put in
// place, and the name keeps the old file.
TEST_F(OutputFiles, ATemporaryFileSwappedMeanwhileIsNotPutInPlace) {
  spit(at("out.txt"), "old");
  OutputFile f(at("out.txt").string());
  spit(at("theirs"), "theirs");
  fs::rename(at("theirs"), f.temporaryPath());
  // The writer writes the file made, not what the name now holds.
  spit(f.writePath(), "ours");
  EXPECT_EQ(slurp(f.temporaryPath()), "theirs");
  try {
    f.commit();
    ADD_FAILURE() << "committed";
  } catch (const OutputError& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("out.txt: cannot be put in place: its temporary "
                                             "file was replaced meanwhile"));
  }
  EXPECT_EQ(slurp(at("out.txt")), "old");
}

// The temporary files a killed run left beside a name are found (with their sizes), not this
// file's own, nor those of other names.
TEST_F(OutputFiles, TemporaryFilesLeftByAnotherRunAreFound) {
  spit(at(".out.wav.partial-Ab12Cd"), std::string(3000, 'x'));
  spit(at(".out.wav.partial-zz"), "not one of ours: too short");
  spit(at(".other.wav.partial-Ab12Cd"), "another name's");
  OutputFile f(at("out.wav").string());
  const auto left = f.leftBehind();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].path, at(".out.wav.partial-Ab12Cd").string());
  EXPECT_EQ(left[0].bytes, 3000u);
}

}  // namespace
}  // namespace skyward
