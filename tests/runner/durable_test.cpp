// What reaches the disk: every output of a run is flushed under its temporary name before it takes
// its own, and its folder after, so that after a power cut a name holds the old file or the
// complete new one. A shim loaded into the run logs the calls in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/files.h"
#include "tests/runner/cli.h"

namespace fs = std::filesystem;

namespace skyward {
namespace {

class Durable : public Cli {
 protected:
  // The run's calls, one a line, as the shim logs them.
  std::vector<std::string> runLogged(const std::vector<std::string>& args) {
    const fs::path log = file("sync.log");
    fs::remove(log);
    const std::string prefix = "cd '" + dir_.string() +
                               "' && LD_PRELOAD='" SKYWARD_SYNC_SHIM "' SKYWARD_SYNC_LOG='" +
                               log.string() +
                               "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
                               "verify_asan_link_order=0\"";
    const Result r = run(args, prefix);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(testfiles::slurp(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// Where in the log a line is, or -1.
long indexOf(const std::vector<std::string>& lines, const std::string& line) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == line) return static_cast<long>(i);
  }
  return -1;
}

TEST_F(Durable, EveryOutputIsOnTheDiskBeforeItsNameAndItsFolderAfter) {
  fs::create_directories(file("out"));
  const auto lines = runLogged({"--headless", "--run-for", "3000", "--screenshot", "out/a.png",
                                "--audio", "out/a.wav", "--events", "out/e.txt", "--snapshot-dir",
                                "out/snaps", "--snapshot-every", "1000"});
  const std::vector<std::string> outputs = {"out/a.png", "out/a.wav", "out/e.txt",
                                            "out/snaps/t00001000.png"};
  for (const std::string& name : outputs) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(file(name)));
    // The rename of its temporary file onto it.
    long renamed = -1;
    std::string temporary;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::istringstream words(lines[i]);
      std::string verb, from, to;
      words >> verb >> from >> to;
      if (verb == "rename" && to == name) {
        renamed = static_cast<long>(i);
        temporary = from;
      }
    }
    ASSERT_GE(renamed, 0) << testing::PrintToString(lines);
    const std::string folder = fs::canonical(file(name).parent_path()).string();
    const long flushed =
        indexOf(lines, "fdatasync " + folder + "/" + fs::path(temporary).filename().string());
    EXPECT_GE(flushed, 0) << "the data are flushed";
    EXPECT_LT(flushed, renamed) << "before the rename";
    long folderFlushed = -1;
    for (std::size_t i = static_cast<std::size_t>(renamed) + 1; i < lines.size(); ++i) {
      if (lines[i] == "fsync " + folder) {
        folderFlushed = static_cast<long>(i);
        break;
      }
    }
    EXPECT_GT(folderFlushed, renamed) << "and the folder after it";
  }
}

// A pipe or a device is written where it is: nothing to flush or rename.
TEST_F(Durable, APipeOrADeviceIsNeitherFlushedNorRenamed) {
  const auto lines = runLogged({"--headless", "--run-for", "1000", "--events", "/dev/null"});
  EXPECT_THAT(lines, testing::Not(testing::Contains(testing::HasSubstr("/dev/null"))));
}

// A killed run's temporary file beside an output is named with its size, and left alone: another
// run may be writing it.
TEST_F(Durable, ATemporaryFileLeftByAStoppedRunIsNamedAndKept) {
  testfiles::spit(file(".a.wav.partial-Xy12Zw"), std::string(5000, 'x'));
  const Result r = run({"--headless", "--run-for", "1000", "--audio", file("a.wav").string()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.err, testing::HasSubstr(file(".a.wav.partial-Xy12Zw").string() +
                                        " is left from a run that was stopped (4.9 KiB); remove "
                                        "it once no other run writes"));
  EXPECT_TRUE(fs::exists(file(".a.wav.partial-Xy12Zw")));
}

}  // namespace
}  // namespace skyward
