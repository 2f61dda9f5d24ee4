// Room for a run's outputs: the sound and snapshots of a run of known length checked against the
// free space of their file systems (here made up), and snapshot folders holding another run.
#include "runner/room.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "tests/files.h"

namespace fs = std::filesystem;

namespace skyward {
namespace {

// Two file systems: "disk" with 1 GB and a million files free, "small" with 4 MiB and 100 files.
std::optional<FreeSpace> madeUp(const std::string& folder) {
  static const std::map<std::string, FreeSpace> systems = {
      {"disk", {1, 1'000'000'000, 1'000'000, 4096}},
      {"disk/snaps", {1, 1'000'000'000, 1'000'000, 4096}},
      {"small", {2, 4 << 20, 100, 4096}},
      {"small/snaps", {2, 4 << 20, 100, 4096}},
  };
  auto at = systems.find(folder);
  if (at == systems.end()) return std::nullopt;
  return at->second;
}

TEST(Room, TheSoundAndSnapshotsOfARunMustFitTheirFileSystems) {
  struct Case {
    const char* name;
    std::vector<SpaceNeed> needs;
    std::vector<std::string> message;  // its parts; none: it fits
  };
  const std::int64_t hour = wavBytes(3'600'000), halfMinute = wavBytes(30'000);
  const Case cases[] = {
      {"an hour on the disk", {{"a.wav", "disk", hour, 1, "an hour"}}, {}},
      {"an hour on the small one",
       {{"s.wav", "small", hour, 1, "an hour"}},
       {"s.wav: 345.6 MB is needed (345604096 bytes, an hour), but its file system has 4.2 MB "
        "(4194304 bytes) free"}},
      {"half a minute fits the small one", {{"s.wav", "small", halfMinute, 1, ""}}, {}},
      {"with snapshots it does not",
       {{"s.wav", "small", halfMinute, 1, "sound"},
        {"small/snaps", "small/snaps", 16384, 90, "shots"}},
       {"s.wav and small/snaps: ", "are needed together (4358144 bytes, sound and shots)",
        "their file system"}},
      {"each file system by itself",
       {{"s.wav", "small", halfMinute, 1, "sound"}, {"disk/snaps", "disk/snaps", 1, 300, "shots"}},
       {}},
      {"too many files",
       {{"small/snaps", "small/snaps", 1, 101, "101 snapshots"}},
       {"101 files are needed (101 snapshots)", "room for 100 more"}},
      {"a folder whose figures cannot be read", {{"x.wav", "elsewhere", hour * 1000, 1, ""}}, {}},
      {"a typo's count", {{"d", "disk/snaps", 1, 1'000'000'000'000, "n"}}, {"d: ", "is needed"}},
      {"names shown safely", {{"a\nb.wav", "small", hour, 1, ""}}, {"a\\x0Ab.wav: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refusal = spaceRefusal(c.needs, madeUp);
    if (c.message.empty()) {
      EXPECT_EQ(refusal, "");
    } else {
      for (const auto& part : c.message) EXPECT_THAT(refusal, testing::HasSubstr(part));
    }
  }
}

TEST(Room, SizesReadAsAPersonReadsThem) {
  EXPECT_EQ(sizeText(512), "512 bytes");
  EXPECT_EQ(sizeText(4'194'304), "4.2 MB");
  EXPECT_EQ(sizeText(9'600'000'004'096), "9.6 TB");
  EXPECT_EQ(sizeText(999'960), "1.0 MB");
  // Two bytes a sample at 48 kHz, and room for the header.
  EXPECT_EQ(wavBytes(1000), 96'000 + 128);
}

TEST(Room, TheSystemsFiguresAreRead) {
  auto here = systemFreeSpace(".");
  ASSERT_TRUE(here);
  EXPECT_GE(here->bytes, 0);
  EXPECT_GT(here->block, 0);
  EXPECT_FALSE(systemFreeSpace("/no/such/folder"));
}

// A snapshot folder may hold the pictures this run writes over, and nothing else of their kind.
TEST(Room, ASnapshotFolderHoldingAnotherRunIsFound) {
  const fs::path dir = fs::temp_directory_path() / ("skyward_room_" + std::to_string(getpid()));
  struct Case {
    std::vector<std::string> files;
    std::int64_t every, last;
    std::string found;
  };
  const Case cases[] = {
      {{}, 1000, 5000, ""},
      {{"t00001000.png", "t00005000.png", "notes.txt", "t1.png", "tabcdefgh.png"}, 1000, 5000, ""},
      {{"t00001000.png", "t00006000.png", "t00007000.png"}, 1000, 5000, "t00006000.png"},
      {{"t00001500.png"}, 1000, 5000, "t00001500.png"},    // another --snapshot-every
      {{"t000001000.png"}, 1000, 5000, "t000001000.png"},  // a longer run's wider names
      {{"t00000000.png"}, 1000, 5000, "t00000000.png"},
      {{"t00009000.png"}, 1000, 0, ""},  // a run without end
      {{"t050000000.png"}, 50'000'000, 100'000'001, ""},
      {{"t50000000.png"}, 50'000'000, 100'000'001, "t50000000.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.found);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& f : c.files) testfiles::spit(dir / f, "");
    EXPECT_EQ(foreignSnapshot(dir.string(), c.every, c.last), c.found);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace skyward
